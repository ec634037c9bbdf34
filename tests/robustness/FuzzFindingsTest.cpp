// Regression tests for what the fuzzers found, each from its minimised input.
#include "DbBuilder.h"
#include "ProtocolDriver.h"
#include "TestHost.h"

#include <gtest/gtest.h>

namespace fcdb::test {
namespace {

// A file of `size` zero bytes with the given bytes placed at their offsets.
std::vector<uint8_t> sparseFile(size_t size, const std::vector<std::pair<size_t, std::vector<uint8_t>>> &pieces) {
    std::vector<uint8_t> f(size, 0);
    for (const auto &[at, bytes] : pieces) std::copy(bytes.begin(), bytes.end(), f.begin() + at);
    return f;
}

// The structured fuzzer's minimised finding, cut down to one field and one
// record: a version 2 file of three blocks. Header: form at block 1, first
// record at block 2, one record. Block 1: the form, one item "Name: ".
// Block 2: no next block, no next record, one entry of 121 units, 121 'a';
// its byte 127 is padding.
TEST(FuzzFindings, Version2PaddingAndNoDataAreNoLength) {
    std::vector<uint8_t> record{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x79};
    record.resize(record.size() + 121, 'a');
    const std::vector<uint8_t> file = sparseFile(
        384, {{0x00, {0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0C, 'G', 'E', 'R', 'B', 'I', 'L', 'D', 'B', '2'}},
              {0x80, {0xFF, 0xFF}},
              {0x88, {0x00, 0x0A, 0xCE, 0x10, 0xE1, 0x10, 0xED, 0x10, 0xE5, 0x10, 0x3A, 0x20}},
              {0x100, record}});
    const Conversion c = convertFile(file);
    ASSERT_EQ(c.openResult, 0);
    EXPECT_EQ(c.fields, (std::vector<RecordedField>{{"Name", 123}}));
    EXPECT_EQ(c.records, (std::vector<std::vector<std::string>>{{std::string(121, 'a')}}));
}

// A version 2 first record whose data end one byte before the end of its
// chain's last block: the byte after the last entry is the block's padding
// (0x00), and the byte after it lies beyond the chain. The two must not make
// a length (0x00FF) and so a field of 0xFF characters that was never stored.
TEST(FuzzFindings, Version2LengthAcrossTheChainsEnd) {
    for (size_t text : {121u, 120u, 122u, 121u + 126u}) {
        Db db = Db::v2({"Name"});
        db.record({std::string(text, 'a')}).record({"b"});
        const Built f = db.build();
        SCOPED_TRACE("first entry of " + std::to_string(text) + " characters");
        const Conversion c = convertFile(f.bytes);
        ASSERT_EQ(c.openResult, 0);
        ASSERT_EQ(c.fields.size(), 1u);
        EXPECT_EQ(c.records, (std::vector<std::vector<std::string>>{{std::string(text, 'a')}, {"b"}}));
    }
}

// The same across the end of a later record, which holds fewer entries than
// the first: its missing values are empty, not 85 characters 0xFF.
TEST(FuzzFindings, Version2ValueLengthAcrossTheChainsEnd) {
    Db db = Db::v2({"Name", "City"});
    db.record({"Ann", "Oslo"}).record({std::string(121, 'b')});
    const Conversion c = convertFile(db.build().bytes);
    ASSERT_EQ(c.openResult, 0);
    EXPECT_EQ(c.records, (std::vector<std::vector<std::string>>{{"Ann", "Oslo"}, {std::string(121, 'b'), ""}}));
}

} // namespace
} // namespace fcdb::test

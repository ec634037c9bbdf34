// Regression tests for what the fuzzers found, each from its minimised input.
#include "DbBuilder.h"
#include "ProtocolDriver.h"
#include "TestHost.h"

#include <gtest/gtest.h>

namespace fcdb::test {
namespace {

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

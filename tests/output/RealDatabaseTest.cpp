// Databases written by the real program (kept outside the repository, in
// ../shared/realdb): field names and every value must come out as typed.
#include "TestHost.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fcdb::test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line-end bytes untranslated; a file that can't be opened yields an empty
// vector, not an error.
std::vector<uint8_t> readFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The expected values are byte strings written as code points 0..255.
std::string bytesOf(const std::string &utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = utf8[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Two-byte UTF-8 only, which covers code points 0x80 to 0xFF: C3 A9 gives 3 << 6 |
            // 0x29 = 0xE9, one byte. The ++i consumes the continuation byte, so a longer sequence
            // would decode wrongly.
            const unsigned cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
            out += static_cast<char>(cp);
        }
    }
    return out;
}

class RealDatabase : public ::testing::TestWithParam<const char *> {};

TEST_P(RealDatabase, ConvertsAsTyped) {
    const fs::path dir = FCDB_REALDB_DIR;
    const fs::path db = dir / (std::string(GetParam()) + ".FOL");
    // A missing database skips the test, but a missing JSON file beside an existing database fails
    // it, because parse throws on empty input.
    if (!fs::exists(db)) GTEST_SKIP() << "no real databases at " << dir;
    std::ifstream jsonIn(dir / (std::string(GetParam()) + ".expected.json"));
    const nlohmann::json expected = nlohmann::json::parse(jsonIn);

    const Conversion c = convertFile(readFile(db));
    ASSERT_EQ(c.openResult, 0);
    std::vector<std::string> names;
    for (const RecordedField &f : c.fields) names.push_back(f.name);
    std::vector<std::string> expectedNames;
    for (const auto &n : expected["fields"]) expectedNames.push_back(bytesOf(n.get<std::string>()));
    EXPECT_EQ(names, expectedNames);

    std::vector<std::vector<std::string>> expectedRecords;
    for (const auto &r : expected["records"]) {
        // The row is added before its values, so a record without values still counts as an empty
        // row.
        expectedRecords.emplace_back();
        for (const auto &v : r) expectedRecords.back().push_back(bytesOf(v.get<std::string>()));
    }
    EXPECT_EQ(c.records, expectedRecords);
}

// Each name selects a pair of files: CUST stands for CUST.FOL and CUST.expected.json.
INSTANTIATE_TEST_SUITE_P(Files, RealDatabase, ::testing::Values("CUST", "ACCENT"));

} // namespace
} // namespace fcdb::test

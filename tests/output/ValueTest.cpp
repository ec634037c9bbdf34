// Field value output: how one record entry's coded text becomes the text and
// the chunks the host receives. Every case is a whole conversion: a first
// record {"x", "y"} (in version 2 it sets the field count), then a record
// whose first entry is the case and whose second is "next"; that second
// value shows that the case consumed exactly its own bytes.
#include "OutputExpect.h"

#include <gtest/gtest.h>

namespace fcdb::test {
namespace {

using expect::Chunks;

enum Layouts { Both, OnlyV2, OnlyV3 };

struct ValueCase {
    const char *label;
    Entry entry;
    std::string expected;
    Chunks chunks;   // empty: one SoFieldText with the whole text, flag 0
    Layouts layouts = Both;
};

Coded attr(uint8_t b, uint8_t a, std::optional<uint8_t> e = std::nullopt) { return Coded::attributed(b, a, e); }
Coded plain(const std::string &s) { return Coded::plain(s); }
std::string rep(size_t n, char c) { return std::string(n, c); }

// n chunks of 128, the more flag on all but the last, then `tail` characters.
Chunks fullChunks(int n, int tail = 0) {
    Chunks c;
    for (int i = 0; i < n; ++i) c.push_back({128, (i + 1 < n || tail > 0) ? 1 : 0});
    if (tail > 0) c.push_back({tail, 0});
    return c;
}

std::vector<ValueCase> valueCases() {
    return {
        {"blanks at both ends dropped", plain("  AB  "), "AB", {}},
        {"inner blanks kept one by one", plain("A  B"), "A  B", {}},
        {"line end inside is a space", plain("A\nB"), "A B", {}},
        {"hyphen then line end: the line end vanishes", plain("A-\nB"), "A-B", {}},
        {"hyphen then two line ends", plain("A-\n\nB"), "A-B", {}},
        {"hyphen, blank, line end", plain("A- \nB"), "A-  B", {}},
        {"blank then line end: two spaces", plain("A \nB"), "A  B", {}},
        {"leading line ends dropped", plain("\n\nA"), "A", {}},
        {"trailing line ends dropped", plain("A\n\n"), "A", {}},
        {"trailing hyphen and line end", plain("A-\n"), "A-", {}},
        {"mixed trailing blanks and line ends", plain("A \n \n"), "A", {}},
        {"only blanks and line ends", plain(" \n  \n"), "", {}},
        {"attribute 0x08: the byte as stored", attr(0xE9, 0x08), "\xE9", {}},
        {"no attribute 0x08: the top bit removed", attr(0xE9, 0x00), "i", {}},
        {"attribute 0x40: the extra byte is consumed", plain("A") + attr(0xE9, 0x40, 'Z') + plain("B"), "AiB", {}},
        {"attributes 0x48: as stored, extra byte consumed", attr(0xE9, 0x48, 'Z') + plain("B"), "\xE9" "B", {}},
        {"0xA0 attribute 0 is a blank", plain("A") + attr(0xA0, 0x00) + plain("B"), "A B", {}},
        {"0xA0 attribute 0 at the start is dropped", attr(0xA0, 0x00) + plain("A"), "A", {}},
        {"0xA0 attribute 0x08 is the character 0xA0", plain("A") + attr(0xA0, 0x08) + plain("B"), "A\xA0" "B", {}},
        {"attributed 13 (0x8D) dropped, no space", plain("A") + attr(0x8D, 0x00) + plain("B"), "AB", {}},
        {"attributed 13 after a hyphen is no line end", plain("A-") + attr(0x8D, 0x00) + plain("B"), "A-B", {}},
        {"tab dropped", plain("A\tB"), "AB", {}},
        {"a control character leaves the at-start state", plain("\t A"), "A", {}},
        {"length 0", Entry::withLength(Coded(), 0), "", {{0, 0}}},
        {"length 0x8000: negative, empty", Entry::withLength(Coded(), 0x8000), "", {{0, 0}}},
        {"length 0xFFFF: negative, empty", Entry::withLength(Coded(), 0xFFFF), "", {{0, 0}}},
        {"a character is read whole past the length",
         Entry::withLength(plain("A") + attr(0xE9, 0x48, 'Z'), 2), "A\xE9", {}},
        {"127 characters", plain(rep(127, 'a')), rep(127, 'a'), {{127, 0}}},
        {"128 characters: one chunk", plain(rep(128, 'a')), rep(128, 'a'), {{128, 0}}},
        {"129 characters", plain(rep(129, 'a')), rep(129, 'a'), {{128, 1}, {1, 0}}},
        {"256 characters", plain(rep(256, 'a')), rep(256, 'a'), {{128, 1}, {128, 0}}},
        {"257 characters", plain(rep(257, 'a')), rep(257, 'a'), fullChunks(2, 1)},
        {"1024 characters", plain(rep(1024, 'a')), rep(1024, 'a'), fullChunks(8)},
        {"1100 characters: cut at 1024, every unit consumed", plain(rep(1100, 'a')), rep(1024, 'a'), fullChunks(8)},
        {"attributed characters and line ends past the cut",
         plain(rep(1024, 'a')) + attr(0xE9, 0x48, 'Z') + attr(0xC1, 0x00) + plain("\nb\n") + attr(0xE9, 0x40, 'Z'),
         rep(1024, 'a'), fullChunks(8)},
        {"the 1024th character a blank, one more after it", plain(rep(1023, 'a') + " b"), rep(1023, 'a') + " ",
         fullChunks(8)},
        {"a blank run past the cut ended by a character", plain(rep(1024, 'a') + "  b"), rep(1024, 'a'),
         fullChunks(8)},
        {"a blank run at the cut left open: cut at its start", plain(rep(1000, 'a') + rep(30, ' ')),
         rep(1000, 'a'), fullChunks(7, 104)},
        // A line end is 2 units in version 3 and 1 in version 2: lengths
        // written by hand here, not by the builder.
        {"version 3: A, line end, B is 4 units", Entry::withLength(plain("A\nB"), 4), "A B", {}, OnlyV3},
        {"version 2: A, line end, B is 3 units", Entry::withLength(plain("A\nB"), 3), "A B", {}, OnlyV2},
        {"version 3: a line end as the last unit pair", Entry::withLength(plain("A-\n"), 4), "A-", {}, OnlyV3},
    };
}

TEST(ValueDecoding, Table) {
    for (const ValueCase &c : valueCases()) {
        for (int version : {2, 3}) {
            if ((c.layouts == OnlyV2 && version != 2) || (c.layouts == OnlyV3 && version != 3)) continue;
            SCOPED_TRACE(std::string(c.label) + ", version " + std::to_string(version));
            Db db = version == 2 ? Db::v2({"F", "G"}) : Db::v3({"F", "G"});
            db.record({"x", "y"}).record({c.entry, "next"});
            FilterSession s(db.build().bytes);
            ASSERT_TRUE(s.convert());
            const auto records = s.out().records();
            ASSERT_EQ(records.size(), 2u);
            EXPECT_EQ(records[1], (std::vector<std::string>{c.expected, "next"}));
            const Chunks expectedChunks =
                c.chunks.empty() ? Chunks{{static_cast<int>(c.expected.size()), 0}} : c.chunks;
            const auto chunks = expect::chunksByRecord(s.out().events());
            ASSERT_EQ(chunks.size(), 2u);
            ASSERT_EQ(chunks[1].size(), 2u);
            EXPECT_EQ(chunks[1][0], expectedChunks);
            EXPECT_EQ(chunks[1][1], (Chunks{{4, 0}}));
            EXPECT_TRUE(s.out().invariantViolations().empty());
        }
    }
}

// The chunks are consecutive pieces of one text: each SoFieldTextMore starts
// where the one before ended, 128 characters on.
TEST(ValueDecoding, ChunksAreConsecutivePiecesOfTheText) {
    std::string value;
    for (int i = 0; i < 300; ++i) value += static_cast<char>('a' + i % 26);
    Db db = Db::v3({"F"});
    db.record({value});
    FilterSession s(db.build().bytes);
    ASSERT_TRUE(s.convert());
    using namespace expect;
    Events values;
    for (const std::string &e : described(s.out().events()))
        if (e.rfind("FieldText", 0) == 0) values.push_back(e);
    EXPECT_EQ(values, (Events{text(value.substr(0, 128), 1), textMore(value.substr(128, 128), 1),
                              textMore(value.substr(256), 0)}));
}

} // namespace
} // namespace fcdb::test

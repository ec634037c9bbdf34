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
    std::string label;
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

// Chunks of the value `text`: 128 characters each but the last.
Chunks chunksOf(const std::string &text) {
    const int n = static_cast<int>(text.size());
    return n <= 128 ? Chunks{{n, 0}} : fullChunks(n / 128, n % 128);
}

// A memo as typed: inner blanks doubled here and there, a blank before a line
// end, a word broken with a hyphen, an empty line, letters from 0x80 on; and
// its text.
const std::string kMemoPiece = "Thank you for your letter of  May 3rd; the goods  \n"
                               "went by rail to Z\x81rich, for the caf\xE9 at the station, be-\n"
                               "fore the end of the month.\n\n"
                               "  Yours faithfully, ";
const std::string kMemoPieceText = "Thank you for your letter of  May 3rd; the goods   "
                                   "went by rail to Z\x81rich, for the caf\xE9 at the station, be-"
                                   "fore the end of the month.    "
                                   "Yours faithfully,";

std::vector<ValueCase> valueCases() {
    const std::string memo = kMemoPiece + "\n" + kMemoPiece + "\n" + kMemoPiece + "\n" + kMemoPiece;
    const std::string memoText = kMemoPieceText + "  " + kMemoPieceText + "  " + kMemoPieceText + "  " + kMemoPieceText;
    std::string blankEvery3;
    for (int i = 0; i < 400; ++i) blankEvery3 += "ab ";
    std::vector<ValueCase> cases = {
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
        {"0x01 and 0x1F dropped", plain("A\x01\x1F" "B"), "AB", {}},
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
        // Runs of blanks and characters 0x21..0x7F are taken many bytes at a
        // time, and short entries of them whole.
        {"14 units, blanks at both ends and inside", plain("  ab cd  efg  "), "ab cd  efg", {}},
        {"0x80 with attributes 0x48 among plain bytes", plain("A") + attr(0x80, 0x48, 'Z') + plain("B"), "A\x80" "B", {}},
        {"15 units, blanks at both ends and inside", plain("  ab cd  efgh  "), "ab cd  efgh", {}},
        {"14 units, the last a tab", plain("abcdefghijklm\t"), "abcdefghijklm", {}},
        {"a short entry with a line end inside", plain("abcdef\nghijkl"), "abcdef ghijkl", {}},
        {"one blank", plain(" "), "", {}},
        {"20 blanks, A, 20 blanks", plain(rep(20, ' ') + "A" + rep(20, ' ')), "A", {}},
        {"40 blanks", plain(rep(40, ' ')), "", {}},
        {"a run of 18 blanks before a line end", plain(rep(20, 'a') + rep(18, ' ') + "\nb"),
         rep(20, 'a') + rep(19, ' ') + "b", {}},
        {"a memo over several blocks", Coded::text(memo), memoText, chunksOf(memoText)},
        {"a blank every third character, cut at 1024", plain(blankEvery3), blankEvery3.substr(0, 1024), fullChunks(8)},
        {"blanks over the cut, then a character", plain(rep(1020, 'a') + rep(6, ' ') + "b"), rep(1020, 'a') + rep(4, ' '),
         fullChunks(8)},
        {"blanks over the cut to the end", plain(rep(1020, 'a') + rep(6, ' ')), rep(1020, 'a'), fullChunks(7, 124)},
    };
    // A run ended at each place of a 16-byte stretch and of the next.
    for (int k : {1, 14, 15, 16, 17, 31, 32, 33}) {
        const std::string run = rep(static_cast<size_t>(k), 'a');
        cases.push_back({"a run of " + std::to_string(k) + " ended by a tab", plain(run + "\tb"), run + "b", {}});
        cases.push_back({"a run of " + std::to_string(k) + " ended by a letter from 0x80 on",
                         plain(run) + attr(0xE9, 0x08) + plain("b"), run + "\xE9" "b", {}});
    }
    return cases;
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

// Many short values in a record, over several blocks and past the ends of the
// reader's buffer, once with the host's reads as asked and once cut to 7
// bytes: the bytes in hand end anywhere inside a value, or right after it.
TEST(ValueDecoding, ShortValuesOverBlocksAndBufferEnds) {
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"A", "A"},           {" b ", "b"},         {"", ""},           {"  ", ""},
        {"cd ef", "cd ef"},   {"ghijklmnopqrst", "ghijklmnopqrst"},     {" 12345678901234", "12345678901234"},
        {"u\nv", "u v"},      {"w-\nx", "w-x"},      {"\xE9t\xE9", "\xE9t\xE9"}, {"y\tz", "yz"},
    };
    std::vector<std::string> names;
    std::vector<Entry> entries;
    std::vector<std::string> expected;
    for (size_t i = 0; i < 250; ++i) {
        const auto &[typed, text] = kinds[i % kinds.size()];
        names.push_back("F" + std::to_string(i));
        entries.emplace_back(typed);
        expected.push_back(text);
    }
    for (int version : {2, 3}) {
        for (uint32_t maxRead : {0u, 7u}) {
            SCOPED_TRACE("version " + std::to_string(version) + ", reads of at most " + std::to_string(maxRead));
            // Version 2 counts the fields of the first record up to its first empty value.
            const std::vector<Entry> firstRecord(names.size(), Entry("x"));
            Db db = version == 2 ? Db::v2(names) : Db::v3(names);
            db.record(firstRecord).record(entries).record(entries);
            FilterSession s(db.build().bytes);
            s.io().setMaxReadSize(maxRead);
            ASSERT_TRUE(s.convert());
            const auto records = s.out().records();
            ASSERT_EQ(records.size(), 3u);
            EXPECT_EQ(records[1], expected);
            EXPECT_EQ(records[2], expected);
            EXPECT_TRUE(s.out().invariantViolations().empty());
        }
    }
}

// A short entry across the start of a record's second block, split after
// each of its bytes. The records lie beyond block 40, where a version 2 link
// to a third block (bytes 0 and 1 of the second, passed over) is plain.
TEST(ValueDecoding, ShortEntryAcrossABlockStart) {
    for (int version : {2, 3}) {
        Db db = version == 2 ? Db::v2({"F", "G", "H"}) : Db::v3({"F", "G", "H"});
        std::vector<std::vector<std::string>> expected(40, {"x", "y", "z"});
        for (int r = 0; r < 40; ++r) db.record({"x", "y", "z"});
        // Data begin at byte 4: after the first entry the short one's 12
        // bytes start at byte 116 + m, and m of them lie in the next block.
        for (size_t m = 0; m <= 12; ++m) {
            db.record({plain(rep(110 + m, 'p')), plain("abcdefghij"), plain(rep(150, 'q'))});
            expected.push_back({rep(110 + m, 'p'), "abcdefghij", rep(150, 'q')});
        }
        const Built f = db.build();
        SCOPED_TRACE("version " + std::to_string(version));
        ASSERT_EQ(f.layout.recordBlocks[40].size(), 3u);
        ASSERT_GE(f.layout.recordBlocks[40][2], 40);
        FilterSession s(f.bytes);
        ASSERT_TRUE(s.convert());
        EXPECT_EQ(s.out().records(), expected);
    }
}

// Plain bytes right behind a short entry, here the record's last, are not
// its own.
TEST(ValueDecoding, PlainBytesBehindAShortEntry) {
    for (int version : {2, 3}) {
        for (uint16_t units : {0, 1, 5, 13, 14}) {
            SCOPED_TRACE("version " + std::to_string(version) + ", " + std::to_string(units) + " units");
            Db db = version == 2 ? Db::v2({"F", "G"}) : Db::v3({"F", "G"});
            db.record({"x", "y"}).record({"a", Entry::withLength(plain(rep(units, 'b') + "XYZ XYZ XYZ XYZ "), units)});
            FilterSession s(db.build().bytes);
            ASSERT_TRUE(s.convert());
            EXPECT_EQ(s.out().records(), (std::vector<std::vector<std::string>>{{"x", "y"}, {"a", rep(units, 'b')}}));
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

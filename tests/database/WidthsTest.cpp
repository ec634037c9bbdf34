// Field display widths: from the width marks of a version 3
// field-definition area, or from the measure of the first record's texts.
#include "DbBuilder.h"
#include "TestHost.h"

#include "filter/FilterProc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fcdb::test {
namespace {

std::vector<int> widthsAfterOpen(const Built &f, size_t fields) {
    FilterSession s(f.bytes);
    EXPECT_EQ(s.open(), 0);
    std::vector<int> w;
    for (size_t i = 0; i < fields; ++i) w.push_back(s.proc()->width[i]);
    return w;
}

std::vector<std::string> names(size_t n) {
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) out.push_back("F" + std::to_string(i));
    return out;
}

// A version 3 file whose field-definition area holds `items`; its first
// record has long texts, which must not be measured.
Built withDefinitions(std::vector<Entry> items, size_t fields) {
    std::vector<Entry> record(fields, Entry(std::string(40, 'x')));
    return Db::v3(names(fields)).fieldDefs(std::move(items)).record(record).build();
}

TEST(WidthsDefinition, ItemTexts) {
    struct Case {
        std::string label;
        Entry item;
        int width;
    };
    const std::vector<Case> cases = {
        {"W25", "W25", 25},
        {"the letter of the first word starts it", "Width w25", 25},
        {"digits need not follow each other", "W2x5", 25},
        {"narrower than the default", "W005", 5},
        {"three digits at most", "W1234", 123},
        {"a digit before the letter does not count", "8W5", 5},
        {"lower-case letter", "xw7", 7},
        {"another W does not end the collection", "W1W2", 12},
        {"250 is the widest", "W250", 250},
        {"letter alone", "W", 10},
        {"zero", "W0", 10},
        {"above 250", "W300", 10},
        {"no letter", "25", 10},
        {"empty item", "", 10},
        {"0xD7 without attribute 0x08 is W", Coded::attributed(0xD7, 0x00) + Coded::plain("25"), 25},
        {"0xD7 with attribute 0x08 is itself", Coded::attributed(0xD7, 0x08) + Coded::plain("25"), 10},
        {"attributed W with an extra byte", Coded::attributed(0xD7, 0x40, '9') + Coded::plain("25"), 25},
        {"attributed digit", Coded::plain("W") + Coded::attributed(0xB3, 0x00) + Coded::plain("1"), 31},
        {"a line end inside the item", Coded::plain("W\n2\n5"), 25},
        {"width mark far into an item of more than 255 units", Coded::plain(std::string(290, '.') + "W42"), 42},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The field after it shows the item's units were counted right.
        EXPECT_EQ(widthsAfterOpen(withDefinitions({c.item, "W33"}, 2), 2), (std::vector<int>{c.width, 33}));
    }
}

TEST(WidthsDefinition, ItemFraming) {
    struct Case {
        std::string label;
        std::vector<Entry> items;
        std::vector<int> widths;
    };
    const std::vector<Case> cases = {
        {"an empty item: the next follows at once", {"", "W25", "W26"}, {10, 25, 26}},
        {"an item of 300 units before short ones", {Coded::plain(std::string(300, '.')), "W44", "W45"}, {10, 44, 45}},
        // A length with the top bit set is an empty item; its low byte is
        // not a length either (that would take the next item as its text).
        {"length 0x8005", {Entry::withLength(Coded{}, 0x8005), "W33", "W34"}, {10, 33, 34}},
        {"length 0xFFFF", {Entry::withLength(Coded{}, 0xFFFF), "W33", "W34"}, {10, 33, 34}},
        {"fewer items than fields", {"W20"}, {20, 10, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(widthsAfterOpen(withDefinitions(c.items, 3), 3), c.widths);
    }
}

// The area's run ends in the middle of the items: what lies in the blocks
// after it is not read as definitions.
TEST(WidthsDefinition, AreaEndingBeforeTheLastField) {
    Built f = withDefinitions({Coded::plain("W30" + std::string(130, '.')), "W40", "W50"}, 4);
    ASSERT_EQ(f.layout.fieldDefBlocks.size(), 2u);
    EXPECT_EQ(widthsAfterOpen(f, 4), (std::vector<int>{30, 40, 50, 10}));
    // Cut the run to its first block; the second one, of kind 0x03 outside
    // every run, is passed over by the census.
    f.setRunLength(f.layout.fieldDefBlocks[0], 1);
    EXPECT_EQ(widthsAfterOpen(f, 4), (std::vector<int>{30, 10, 10, 10}));
}

// Items that fill the area's last block to its byte 127, with fields left
// over: the next item would start in the following block, a record's, and
// is not read from there.
TEST(WidthsDefinition, AreaUsedUpAtABlockEnd) {
    // 2 + 122 bytes fill the run's one block from byte 4.
    Built f = Db::v3(names(3))
                  .fieldDefs({Coded::plain("W30" + std::string(119, '.'))})
                  .record({"W77", "ab", "x"})
                  .build();
    ASSERT_EQ(f.layout.fieldDefBlocks.size(), 1u);
    EXPECT_EQ(widthsAfterOpen(f, 3), (std::vector<int>{30, 10, 10}));
}

TEST(WidthsDefinition, NamedBlockWithoutRunLeavesEveryWidth) {
    Built f = Db::v3(names(3)).record({std::string(30, 'x'), "W25", std::string(20, 'y')}).build();
    f.setWord(32, static_cast<uint16_t>(f.layout.recordBlocks[0][0]));
    FilterSession s(f.bytes);
    ASSERT_EQ(s.open(), 0);
    EXPECT_EQ(s.proc()->fieldDefEndBlock, 0);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(s.proc()->width[i], 10) << "field " << i;
}

// A header naming block 0, where no run can start: the header's own bytes
// are not read as definitions (here a field count of 0x57, 'W', and the
// unread bytes 24..25, "42", would make a width of 42).
TEST(WidthsDefinition, NamedBlockZeroLeavesEveryWidth) {
    Built f = Db::v3({"A", "B"}).fieldCount(0x57).record({"a", "b"}).build();
    f.setWord(32, 0).setByte(24, '4').setByte(25, '2');
    FilterSession s(f.bytes);
    ASSERT_EQ(s.open(), 0);
    EXPECT_EQ(s.proc()->fieldDefEndBlock, 0);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(s.proc()->width[i], 10) << "field " << i;
}

TEST(WidthsDefinition, OnlyFieldsUpTo255HaveAWidth) {
    std::vector<Entry> items(300, Entry("W20"));
    Built f = Db::v3({"A"}).fieldCount(300).fieldDefs(items).record({"a"}).build();
    FilterSession s(f.bytes);
    ASSERT_EQ(s.open(), 0);
    EXPECT_EQ(s.proc()->width[0], 20);
    EXPECT_EQ(s.proc()->width[255], 20);
    EXPECT_EQ(s.proc()->defaultWidth, 10);
    EXPECT_EQ(s.proc()->spareWord, 0);
}

// ------------------------------------------------------------ first record

TEST(WidthsFirstRecord, Measures) {
    struct Case {
        std::string label;
        Entry value;
        int width;
    };
    const std::vector<Case> cases = {
        {"blanks around Smith, John", "  Smith, John  ", 13},
        {"nine characters", "ABCDEFGHI", 11},
        {"eight characters", "ABCDEFGH", 10},
        {"300 characters", std::string(300, 'z'), 250},
        {"248 characters", std::string(248, 'z'), 250},
        {"247 characters", std::string(247, 'z'), 249},
        {"A tab B", "A\tB", 10},
        {"a tab counts nothing", "ABCDEFGH\tIJ", 12},
        {"a line end counts as a blank", "ABCDEFGH\nIJ", 13},
        {"inner spaces count", "ABCD    EFGH", 14},
        {"trailing blanks and line ends", "ABCDEFGHI  \n \n", 11},
        {"leading blanks and line ends", "\n \n  ABCDEFGHI", 11},
        {"a byte 0 counts nothing", Coded::plain(std::string("ABCDEFGH\0IJ", 11)), 12},
        {"an attributed 13 is no line end",
         Coded::plain("ABCDEFGH") + Coded::attributed(0x8D, 0x00) + Coded::plain("IJ"), 12},
        {"an attributed space is a blank",
         Coded::plain("ABCDEFGH") + Coded::attributed(0xA0, 0x00) + Coded::plain("IJ"), 13},
        {"a byte kept above 0x80 counts", Coded::plain("ABCDEFGH") + Coded::attributed(0xC1, 0x08) + Coded::plain("I"),
         12},
        {"an extra byte is part of its character",
         Coded::plain("ABCDEFGH") + Coded::attributed(0xC1, 0x48, 'x') + Coded::plain("I"), 12},
        {"a blank between trailing marks", "ABCDEFGHI \tJ", 13},
    };
    for (const Case &c : cases) {
        for (Db db : {Db::v2({"F", "G"}), Db::v3({"F", "G"})}) {
            // The second field shows the first one's units were counted right.
            const Built f = db.record({c.value, std::string(20, 'g')}).build();
            SCOPED_TRACE(c.label + ", version " + std::to_string(f.layout.version));
            EXPECT_EQ(widthsAfterOpen(f, 2), (std::vector<int>{c.width, 22}));
        }
    }
}

// Version 3 measures each of its fields; a field without text keeps 10 and
// the next entry follows at once.
TEST(WidthsFirstRecord, Version3EmptyEntriesAndFieldCount) {
    Built f = Db::v3(names(4))
                  .record({std::string(20, 'a'), "", Entry::withLength(Coded{}, 0x8000), std::string(15, 'd')})
                  .build();
    EXPECT_EQ(widthsAfterOpen(f, 4), (std::vector<int>{22, 10, 10, 17}));
    // Entries beyond the header's field count are not measured.
    f = Db::v3(names(2)).fieldCount(1).record({std::string(20, 'a'), std::string(30, 'b')}).build();
    EXPECT_EQ(widthsAfterOpen(f, 2), (std::vector<int>{22, 10}));
    // A field count of 0 measures nothing.
    f = Db::v3(names(1)).fieldCount(0).record({std::string(20, 'a')}).build();
    EXPECT_EQ(widthsAfterOpen(f, 1), (std::vector<int>{10}));
}

TEST(WidthsFirstRecord, Version3OnlyFieldsUpTo255AreMeasured) {
    std::vector<Entry> entries(300, Entry(std::string(12, 'v')));
    Built f = Db::v3(names(300)).record(entries).build();
    FilterSession s(f.bytes);
    ASSERT_EQ(s.open(), 0);
    EXPECT_EQ(s.proc()->lastField, 299);
    EXPECT_EQ(s.proc()->width[0], 14);
    EXPECT_EQ(s.proc()->width[255], 14);
    EXPECT_EQ(s.proc()->defaultWidth, 10) << "no width stored beyond field 255";
    EXPECT_EQ(s.proc()->spareWord, 0);
}

// Version 2 counts the fields: the entries before the first empty one.
TEST(WidthsFirstRecord, Version2FieldCount) {
    struct Case {
        std::string label;
        std::vector<Entry> entries;
        int lastField;
        std::vector<int> widths;
    };
    const std::vector<Case> cases = {
        {"lengths 5, 7, 0, 4", {"AAAAA", "BBBBBBB", "", "CCCC"}, 1, {10, 10, 10, 10}},
        {"stops at a length with the top bit set",
         {std::string(12, 'a'), Entry::withLength(Coded{}, 0x8001), std::string(20, 'c')},
         0,
         {14, 10, 10}},
        {"first entry empty", {"", std::string(20, 'b')}, -1, {10, 10}},
        {"entries up to the record's end", {std::string(12, 'a'), std::string(13, 'b')}, 1, {14, 15}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Built f = Db::v2(names(c.entries.size())).record(c.entries).build();
        FilterSession s(f.bytes);
        ASSERT_EQ(s.open(), 0);
        EXPECT_EQ(s.proc()->lastField, c.lastField);
        for (size_t i = 0; i < c.widths.size(); ++i) EXPECT_EQ(s.proc()->width[i], c.widths[i]) << "field " << i;
    }
}

// Data that end with the record's last block: the cursor runs off the chain
// and the length read there ends the count, also when its first byte is the
// block's last (padding) byte and only its second lies beyond the chain.
TEST(WidthsFirstRecord, Version2RecordEndingAtItsBlocksEnd) {
    // Block 2 holds data bytes 4..127: an entry of 122 units fills it, one of
    // 121 leaves byte 127 as padding.
    for (int units : {122, 121}) {
        SCOPED_TRACE(std::to_string(units) + " units");
        Built f = Db::v2({"A", "B"}).record({std::string(units, 'a')}).build();
        ASSERT_EQ(f.layout.recordBlocks[0].size(), 1u);
        FilterSession s(f.bytes);
        ASSERT_EQ(s.open(), 0);
        EXPECT_EQ(s.proc()->lastField, 0);
        EXPECT_EQ(s.proc()->width[0], units + 2);
        EXPECT_EQ(s.proc()->width[1], 10);
    }
}

TEST(WidthsFirstRecord, Version2ThreeHundredFields) {
    std::vector<Entry> entries(300, Entry(std::string(12, 'v')));
    Built f = Db::v2(names(300)).record(entries).build();
    FilterSession s(f.bytes);
    ASSERT_TRUE(s.convert());
    EXPECT_EQ(s.proc()->lastField, 299);
    EXPECT_EQ(s.proc()->width[255], 14);
    EXPECT_EQ(s.proc()->defaultWidth, 10) << "no width stored beyond field 255";
    EXPECT_EQ(s.proc()->spareWord, 0);
    const auto fields = s.out().fields();
    ASSERT_EQ(fields.size(), 300u);
    EXPECT_EQ(fields[255].width, 14u);
    for (size_t i = 256; i < 300; ++i) EXPECT_EQ(fields[i].width, 10u) << "field " << i;
}

TEST(WidthsFirstRecord, Version2CountStopsAt32767) {
    std::vector<Entry> entries(32770, Entry("v"));
    Built f = Db::v2({"A"}).record(entries).build();
    FilterSession s(f.bytes);
    s.io().setLogging(false);
    ASSERT_EQ(s.open(), 0);
    EXPECT_EQ(s.proc()->lastField, 32767);
}

TEST(WidthsFirstRecord, Version2WithoutRecordChain) {
    Built f = Db::v2({"A"}).record({std::string(30, 'x')}).noRecordChain().build();
    FilterSession s(f.bytes);
    ASSERT_EQ(s.open(), 0);
    EXPECT_EQ(s.proc()->lastField, -1);
    EXPECT_EQ(s.proc()->width[0], 10);
}

// A record whose chain is laid out out of order: the measure follows the
// links across blocks.
TEST(WidthsFirstRecord, Version2MeasureAcrossShuffledChain) {
    Built f = Db::v2({"A", "B"}).record({std::string(200, 'a'), std::string(40, 'b')}).shuffleBlocks(7).build();
    ASSERT_EQ(f.layout.recordBlocks[0].size(), 2u);
    EXPECT_EQ(widthsAfterOpen(f, 2), (std::vector<int>{202, 42}));
}

} // namespace
} // namespace fcdb::test

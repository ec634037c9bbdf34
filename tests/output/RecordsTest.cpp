// The record loop and positions: breaks and their values, one record per
// call, saving and restoring a position, single records by position, and the
// end of the data.
#include "OutputExpect.h"
#include "filter/FilterProc.h"

#include <gtest/gtest.h>

#include <functional>

#if FCDB_HAVE_HEAP_CONTROLS
#include "winheap.h"
#endif

namespace fcdb::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using Breaks = std::vector<std::pair<uint32_t, uint32_t>>;
using namespace expect;

constexpr uint32_t kRecord = BREAK_END_OF_RECORD;
constexpr uint32_t kData = BREAK_END_OF_DATA;

Db fiveRecords(int version) {
    Db db = version == 2 ? Db::v2({"Name", "Age"}) : Db::v3({"Name", "Age"});
    db.record({"Ann", "31"}).record({"Bo", "42"}).record({"Cy", "5"}).record({"Di", "77"}).record({"Ed", "18"});
    return db;
}
const Rows kFiveRows{{"Ann", "31"}, {"Bo", "42"}, {"Cy", "5"}, {"Di", "77"}, {"Ed", "18"}};

// Where the search for the record after record r starts.
uint32_t nextSearch(const Built &f, size_t r) {
    if (f.layout.version == 3) return f.blockOffset(f.layout.recordBlocks[r].back() + 1);
    return f.recordOffset(r + 1 < f.layout.recordBlocks.size() ? r + 1 : r);
}

class RecordsLoop : public ::testing::TestWithParam<int> {
protected:
    int version() const { return GetParam(); }
};

// Whole conversions, event by event, with every expectation written out:
// widths, every chunk, every break value.
TEST(RecordsConversion, Version3EventByEvent) {
    Db db = Db::v3({"Name", "City", "Notes"});
    db.fieldDefs({Coded::plain("W25"), Coded::plain("w12"), Entry()})
        .record({"Ann", "Oslo", "  Likes\ntea-\ncake  "})
        .record({"Bo", "", std::string(150, 'n')})
        .gapBefore(2, 2)
        .record({"Cy", "Nice", "\xE9t\xE9"});
    const Built f = db.build();
    // Blocks 0..7 header, 8 form, 9 definitions, 10 record, 11-12 record, 13-14 gap, 15 record.
    ASSERT_EQ(f.layout.recordBlocks, (std::vector<std::vector<int>>{{10}, {11, 12}, {15}}));
    FilterSession s(f.bytes);
    ASSERT_TRUE(s.convert());
    Events expected = section({{"Name", 25}, {"City", 12}, {"Notes", 10}});
    expected += {text("Ann"), text("Oslo"), text("Likes tea-cake"), recordBreak(11 * 128)};
    expected += {text("Bo"), text(""), text(std::string(128, 'n'), 1), textMore(std::string(22, 'n'), 0),
                 recordBreak(13 * 128)};
    expected += {text("Cy"), text("Nice"), text("\xE9t\xE9"), recordBreak(16 * 128), endOfData()};
    EXPECT_EQ(described(s.out().events()), expected);
    EXPECT_TRUE(s.out().invariantViolations().empty());
}

TEST(RecordsConversion, Version2EventByEvent) {
    Db db = Db::v2({"Name", "City", "Notes"});
    db.record({"Ann", "Oslo", "  Likes\ntea-\ncake  "})
        .record({"Bo", "", std::string(150, 'n')})
        .record({"Cy", "Nice", "\xE9t\xE9"});
    const Built f = db.build();
    // Block 1 form, 2 record, 3-4 record, 5 record.
    ASSERT_EQ(f.layout.recordBlocks, (std::vector<std::vector<int>>{{2}, {3, 4}, {5}}));
    FilterSession s(f.bytes);
    ASSERT_TRUE(s.convert());
    // Widths from the first record: Notes measures 2 + "Likes", line end,
    // "tea-", line end, "cake" = 17 (each line end counts as a blank there).
    Events expected = section({{"Name", 10}, {"City", 10}, {"Notes", 17}});
    expected += {text("Ann"), text("Oslo"), text("Likes tea-cake"), recordBreak(3 * 128)};
    expected += {text("Bo"), text(""), text(std::string(128, 'n'), 1), textMore(std::string(22, 'n'), 0),
                 recordBreak(5 * 128)};
    // The last record's link is 0xFFFF: its own position.
    expected += {text("Cy"), text("Nice"), text("\xE9t\xE9"), recordBreak(5 * 128), endOfData()};
    EXPECT_EQ(described(s.out().events()), expected);
    EXPECT_TRUE(s.out().invariantViolations().empty());
}

// A version 2 file laid out in shuffled order: the break values follow the
// records' links, not the block order.
TEST(RecordsConversion, Version2ShuffledBlocksFollowTheLinks) {
    Db db = fiveRecords(2);
    const std::string longValue = std::string(200, 'p') + std::string(200, 'q');
    db.record({"Fay", longValue}).shuffleBlocks(7);
    const Built f = db.build();
    ASSERT_GE(f.layout.recordBlocks[5].size(), 4u);
    FilterSession s(f.bytes);
    ASSERT_TRUE(s.convert());
    Rows rows = kFiveRows;
    rows.push_back({"Fay", longValue});
    EXPECT_EQ(s.out().records(), rows);
    Breaks expected;
    for (size_t r = 0; r < 6; ++r) expected.push_back({kRecord, nextSearch(f, r)});
    expected.push_back({kData, 0});
    EXPECT_EQ(s.out().breaks(), expected);
}

// Version 3: the break value is (last block of the run + 1) * 128 even when
// gap blocks follow; the next call's locator finds the record past them.
TEST(RecordsConversion, Version3BreakValuesWithGaps) {
    Db db = fiveRecords(3);
    db.gapBefore(1, 2).gapBefore(3, 1, 0x42).gapBefore(5, 3);
    const Built f = db.build();
    ASSERT_EQ(f.layout.recordBlocks, (std::vector<std::vector<int>>{{9}, {12}, {13}, {15}, {16}}));
    FilterSession s(f.bytes);
    ASSERT_TRUE(s.convert());
    EXPECT_EQ(s.out().records(), kFiveRows);
    EXPECT_EQ(s.out().breaks(), (Breaks{{kRecord, 10 * 128},
                                        {kRecord, 13 * 128},
                                        {kRecord, 14 * 128},
                                        {kRecord, 16 * 128},
                                        {kRecord, 17 * 128},
                                        {kData, 0}}));
}

TEST_P(RecordsLoop, AnsweringOneGivesOneRecordPerCall) {
    const Built f = fiveRecords(version()).build();
    FilterSession s(f.bytes);
    ASSERT_EQ(s.open(), 0);
    s.section();
    s.out().setBreakPolicy([](uint32_t, uint32_t) { return 1; });
    for (size_t r = 0; r < 5; ++r) {
        SCOPED_TRACE("record " + std::to_string(r));
        s.out().clear();
        EXPECT_EQ(s.read(), 0);
        EXPECT_EQ(s.out().records(), Rows{kFiveRows[r]});
        EXPECT_EQ(s.out().breaks(), (Breaks{{kRecord, nextSearch(f, r)}}));
        EXPECT_EQ(s.proc()->recordsDone, static_cast<int16_t>(r + 1));
    }
    s.out().clear();
    EXPECT_EQ(s.read(), 0);
    EXPECT_EQ(s.out().breaks(), (Breaks{{kData, 0}}));
}

// Only the low 16 bits of the answer count: 0x10001 stops, 0x10000 goes on.
TEST_P(RecordsLoop, OnlyTheLowSixteenBitsOfTheAnswerCount) {
    FilterSession s(fiveRecords(version()).build().bytes);
    ASSERT_EQ(s.open(), 0);
    s.section();
    int calls = 0;
    s.out().setBreakPolicy([&](uint32_t kind, uint32_t) { return kind == kData ? 1 : (++calls == 2 ? 0x10001 : 0x10000); });
    s.read();
    EXPECT_EQ(s.out().records(), (Rows{kFiveRows[0], kFiveRows[1]}));
}

// After the last record's break answered 0, the end of the data is reported
// with value 0 again and again until the host answers 1.
TEST_P(RecordsLoop, EndOfDataRepeatedUntilTheHostStops) {
    const Built f = fiveRecords(version()).build();
    FilterSession s(f.bytes);
    ASSERT_EQ(s.open(), 0);
    s.section();
    int endsSeen = 0;
    s.out().setBreakPolicy([&](uint32_t kind, uint32_t) { return kind == kData && ++endsSeen == 3 ? 1 : 0; });
    EXPECT_EQ(s.read(), 0);
    Breaks expected;
    for (size_t r = 0; r < 5; ++r) expected.push_back({kRecord, nextSearch(f, r)});
    for (int i = 0; i < 3; ++i) expected.push_back({kData, 0});
    EXPECT_EQ(s.out().breaks(), expected);
    EXPECT_EQ(s.out().records(), kFiveRows);
    // A later call reports the end of the data at once.
    s.out().clear();
    s.out().setBreakPolicy([](uint32_t, uint32_t) { return 1; });
    s.read();
    EXPECT_EQ(described(s.out().events()), Events{endOfData()});
}

// While a record break is handled, and after the call returns on it,
// VwStreamTell gives the break's value: the reader stands exactly there.
TEST_P(RecordsLoop, TellRightAfterABreakIsTheBreaksValue) {
    const Built f = fiveRecords(version()).build();
    FilterSession s(f.bytes);
    ASSERT_EQ(s.open(), 0);
    s.section();
    std::vector<uint32_t> told;
    s.out().setBreakPolicy([&](uint32_t kind, uint32_t value) {
        if (kind == kRecord) {
            EXPECT_EQ(VwStreamTell(s.io().stream(), s.proc()), 0);
            told.push_back(s.proc()->recordPos);
            EXPECT_EQ(s.proc()->recordPos, value);
        }
        return kind == kData ? 1 : 0;
    });
    s.read();
    ASSERT_EQ(told.size(), 5u);
    for (size_t r = 0; r < 5; ++r) EXPECT_EQ(told[r], nextSearch(f, r)) << "record " << r;

    // After a call that returned on a record break.
    FilterSession t(f.bytes);
    ASSERT_EQ(t.open(), 0);
    t.section();
    t.out().setBreakPolicy([](uint32_t, uint32_t) { return 1; });
    t.read();
    t.read();
    EXPECT_EQ(VwStreamTell(t.io().stream(), t.proc()), 0);
    EXPECT_EQ(t.proc()->recordPos, nextSearch(f, 1));
}

// Save during the second record's break (Tell + GetData), read on to the
// end, restore (SetData + Seek): the third to fifth records come again, with
// the same breaks and the same count.
TEST_P(RecordsLoop, SaveReadOnRestore) {
    const Built f = fiveRecords(version()).build();
    FilterSession s(f.bytes);
    ASSERT_EQ(s.open(), 0);
    s.section();
    unsigned char saved[FCDB_POSITIONDATA_SIZE] = {};
    int breaks = 0;
    s.out().setBreakPolicy([&](uint32_t kind, uint32_t) {
        if (kind == kRecord && ++breaks == 2) {
            VwStreamTell(s.io().stream(), s.proc());
            VwGetData(saved, s.proc());
        }
        return kind == kData ? 1 : 0;
    });
    s.read();
    ASSERT_EQ(s.out().records(), kFiveRows);
    const auto firstPass = s.out().events();
    EXPECT_EQ(s.proc()->recordsDone, 5);

    // Mid-way through one more pass, so the state to undo is not just the end.
    VwSetData(saved, s.proc());
    ASSERT_EQ(VwStreamSeek(s.io().stream(), s.proc()), 0);
    s.out().clear();
    s.out().setBreakPolicy([](uint32_t kind, uint32_t) { return kind == kData ? 1 : 0; });
    EXPECT_EQ(s.proc()->recordsDone, 2);
    s.read();
    EXPECT_EQ(s.out().records(), (Rows{kFiveRows[2], kFiveRows[3], kFiveRows[4]}));
    EXPECT_EQ(s.proc()->recordsDone, 5);

    // The events are those the first pass gave after the second record's break.
    size_t at = 0, seen = 0;
    while (seen < 2) seen += firstPass[at++].kind == OutEvent::Break;
    EXPECT_EQ(described(s.out().events()),
              described(std::vector<OutEvent>(firstPass.begin() + static_cast<long>(at), firstPass.end())));
}

// VwStreamReadRecord of the third record: it comes with a break carrying its
// own position; recordsDone stays; recordPos holds the position, so the next
// VwStreamRead delivers that same record again.
TEST_P(RecordsLoop, ReadRecordByPosition) {
    const Built f = fiveRecords(version()).build();
    FilterSession s(f.bytes);
    ASSERT_EQ(s.open(), 0);
    s.section();
    s.out().setBreakPolicy([](uint32_t kind, uint32_t) { return kind == kRecord ? 1 : 0; });
    s.read();   // the first record
    ASSERT_EQ(s.proc()->recordsDone, 1);

    s.out().clear();
    s.out().setBreakPolicy([](uint32_t, uint32_t) { return 0x2A; });
    const uint32_t third = f.recordOffset(2);
    EXPECT_EQ(s.readRecord(third), 0x2A);   // the break's answer, whole
    EXPECT_EQ(described(s.out().events()), (Events{text("Cy"), text("5"), recordBreak(third)}));
    EXPECT_EQ(s.proc()->recordsDone, 1);
    EXPECT_EQ(s.proc()->recordPos, third);

    s.out().clear();
    s.out().setBreakPolicy([](uint32_t, uint32_t) { return 1; });
    s.read();
    EXPECT_EQ(s.out().records(), Rows{kFiveRows[2]});
    EXPECT_EQ(s.proc()->recordsDone, 2);
}

// Version 3: a position on a block of another kind searches forward to the
// next record; the break still reports the position given.
TEST(RecordsByPosition, Version3SearchesForwardFromAGapBlock) {
    Db db = fiveRecords(3);
    db.gapBefore(2, 2);
    const Built f = db.build();
    const uint32_t gap = f.recordOffset(2) - 2 * 128;
    FilterSession s(f.bytes);
    ASSERT_EQ(s.open(), 0);
    s.section();
    s.out().clear();
    EXPECT_EQ(s.readRecord(gap), 0);
    EXPECT_EQ(described(s.out().events()), (Events{text("Cy"), text("5"), recordBreak(gap)}));
    EXPECT_EQ(s.proc()->recordPos, gap);
}

// No record at the position: no values, the end of the data with value 0,
// and its answer returned; recordPos is the given position.
TEST_P(RecordsLoop, ReadRecordWhereThereIsNone) {
    Db db = fiveRecords(version());
    if (version() == 3) db.gapBefore(5, 2);   // blocks after the last record, none of them a record
    const Built f = db.build();
    const uint32_t nowhere = version() == 3 ? f.blockOffset(f.layout.recordBlocks[4].back() + 1)
                                            : f.blockOffset(f.layout.lastBlock + 1);
    FilterSession s(f.bytes);
    ASSERT_EQ(s.open(), 0);
    s.section();
    s.out().clear();
    s.out().setBreakPolicy([](uint32_t, uint32_t) { return 0x33; });
    EXPECT_EQ(s.readRecord(nowhere), 0x33);
    EXPECT_EQ(described(s.out().events()), Events{endOfData()});
    EXPECT_EQ(s.proc()->recordPos, nowhere);
    EXPECT_EQ(s.proc()->recordsDone, 0);
}

// VwStreamSeek goes to recordPos: 0, or -1 when the host refuses (an offset
// beyond the file); after a refusal the reader is empty at that offset.
TEST_P(RecordsLoop, SeekAnswersTheHostsSeek) {
    const Built f = fiveRecords(version()).build();
    FilterSession s(f.bytes);
    ASSERT_EQ(s.open(), 0);
    s.section();
    s.proc()->recordPos = f.recordOffset(3);
    EXPECT_EQ(VwStreamSeek(s.io().stream(), s.proc()), 0);
    s.out().setBreakPolicy([](uint32_t, uint32_t) { return 1; });
    s.read();
    EXPECT_EQ(s.out().records(), Rows{kFiveRows[3]});

    const uint32_t beyond = static_cast<uint32_t>(f.bytes.size()) + 128;
    s.proc()->recordPos = beyond;
    EXPECT_EQ(VwStreamSeek(s.io().stream(), s.proc()), -1);
    EXPECT_EQ(s.proc()->bufStart, beyond);
    EXPECT_EQ(s.proc()->bufLen, 0);
}

// A host may hand a later call another HostStream than the one before it (a
// reopened file, a copy of its I/O object): each call reads through the stream
// it is given. Two streams over the same bytes take turns, call by call, and
// the one a call is not given has its I/O object swapped for one that fails
// the test on any use. Every record spans five blocks, more than the reader's
// buffer holds, so that every call needs the host.
int32_t poisonedRead(HostIo *, void *, uint32_t, uint32_t *countRead) {
    ADD_FAILURE() << "read through a stream the call was not given";
    *countRead = 0;
    return 1;
}
int32_t poisonedSeek(HostIo *, int32_t, uint32_t) {
    ADD_FAILURE() << "seek through a stream the call was not given";
    return -1;
}

TEST_P(RecordsLoop, EachCallReadsThroughItsOwnStream) {
    Db db = version() == 2 ? Db::v2({"Name", "Notes"}) : Db::v3({"Name", "Notes"});
    const Rows rows{{"Ann", std::string(600, 'a')}, {"Bo", std::string(600, 'b')}, {"Cy", std::string(600, 'c')},
                    {"Di", std::string(600, 'd')}};
    for (const auto &r : rows) db.record({r[0], r[1]});
    const Built f = db.build();
    ASSERT_EQ(f.layout.recordBlocks[0].size(), 5u);
    FilterSession s(f.bytes);
    MemHostIo &a = s.io();
    MemHostIo b(f.bytes);
    HostIo poisoned{nullptr, &poisonedRead, nullptr, &poisonedSeek};
    ASSERT_EQ(s.open(), 0);   // through a

    // One call through `given`, with `other` poisoned.
    auto through = [&](MemHostIo &given, MemHostIo &other, const char *what,
                       const std::function<void(HostStream *)> &call) {
        SCOPED_TRACE(what);
        given.stream()->io = given.io();
        other.stream()->io = &poisoned;
        const uint64_t before = given.calls();
        call(given.stream());
        EXPECT_GT(given.calls(), before);
    };
    s.out().setBreakPolicy([](uint32_t, uint32_t) { return 1; });
    through(b, a, "section", [&](HostStream *st) { VwStreamSection(st, s.proc()); });
    through(a, b, "read", [&](HostStream *st) { VwStreamRead(st, s.proc()); });
    through(b, a, "read record", [&](HostStream *st) { VwStreamReadRecord(st, f.recordOffset(3), s.proc()); });
    s.proc()->recordPos = f.recordOffset(1);
    through(a, b, "seek", [&](HostStream *st) { EXPECT_EQ(VwStreamSeek(st, s.proc()), 0); });
    through(b, a, "read after the seek", [&](HostStream *st) { VwStreamRead(st, s.proc()); });
    a.stream()->io = a.io();

    EXPECT_EQ(s.out().fields(), (std::vector<RecordedField>{{"Name", 10}, {"Notes", 250}}));
    EXPECT_EQ(s.out().records(), (Rows{rows[0], rows[3], rows[1]}));
}

// Reading a database allocates nothing: every buffer and text lives in the
// FilterProc, allocated (with the FilterLocal) before the file is opened.
#if FCDB_HAVE_HEAP_CONTROLS
TEST_P(RecordsLoop, ReadingAllocatesNothing) {
    Db db = fiveRecords(version());
    db.record({std::string(1100, 'L'), std::string(300, 'M')});
    const Built f = db.build();
    FilterSession s(f.bytes);
    const uint64_t before = WinHeapAllocCount();
    ASSERT_TRUE(s.convert());
    s.readRecord(f.recordOffset(2));
    EXPECT_EQ(WinHeapAllocCount(), before);
    EXPECT_EQ(s.out().records().size(), 7u);
}
#endif

INSTANTIATE_TEST_SUITE_P(Records, RecordsLoop, ::testing::Values(2, 3),
                         [](const auto &info) { return "v" + std::to_string(info.param); });

// A version 3 header with a field count of 0x8000: lastField 32767. The
// section describes 32,768 fields and the record loop ends. The host calls
// are bounded: the open's census costs a seek and a read per block (about
// 1,100 for these 550 blocks); the record's 32,765 empty entries are two
// zero bytes each, taken from the gap blocks after it 512 bytes per refill
// (about 260 calls). A field index that wraps at 16 bits never gets here.
TEST(RecordsBounds, FieldCount0x8000Ends) {
    Db db = Db::v3({"A", "B", "C"});
    db.fieldCount(0x8000).record({"a", "b", "c"}).gapBefore(1, 540);
    const Built f = db.build();
    FilterSession s(f.bytes);
    constexpr uint64_t kBound = 4000;
    s.io().setCallLimit(kBound);
    ASSERT_EQ(s.open(), 0);
    EXPECT_EQ(s.proc()->lastField, 32767);
    s.section();
    s.read();
    EXPECT_FALSE(s.io().limitHit());
    EXPECT_LE(s.io().calls(), kBound);

    const auto fields = s.out().fields();
    ASSERT_EQ(fields.size(), 32768u);
    EXPECT_EQ(fields[0], (RecordedField{"A", 10}));
    EXPECT_EQ(fields[2], (RecordedField{"C", 10}));
    EXPECT_EQ(fields[32767], (RecordedField{"", 10}));
    const Rows records = s.out().records();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].size(), 32768u);
    EXPECT_EQ((std::vector<std::string>(records[0].begin(), records[0].begin() + 4)),
              (std::vector<std::string>{"a", "b", "c", ""}));
    EXPECT_EQ(records[0].back(), "");
    EXPECT_EQ(s.out().breaks().back(), std::make_pair(kData, uint32_t{0}));
}

} // namespace
} // namespace fcdb::test

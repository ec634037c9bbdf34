// The filter's C interface: the routine table per version, the info queries,
// the life of a FilterProc and its PositionData, and null blocks handed to
// the entry points.
#include "TestHost.h"
#include "filter/FilterProc.h"
#include "filter/Platform.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <regex>
#include <string>

namespace fcdb::test {
namespace {

// ------------------------------------------------------------ routine table

VwRoutine sentinelRoutine() { return reinterpret_cast<VwRoutine>(uintptr_t{0x5e5e5e5e5e5e5e5e}); }

// Casts a function of whatever signature to the table's one slot type, so that entries can be
// compared for equality. A caller must cast back to the matching type before calling through it.
template <typename Fn>
VwRoutine rtn(Fn fn) {
    return reinterpret_cast<VwRoutine>(fn);
}

// A false flag means the slots must still hold the sentinel, not that they are null. Slots 34 and
// 35 have no flag because null is expected there whatever the version.
struct TableVersionCase {
    uint16_t version;
    const char *label;
    bool base;          // slots 0..17
    bool doSpecial;     // slot 18
    bool clears19to22;
    bool clears23to33;
};

// Filling the table with a sentinel first is what separates a slot cleared to null from one that
// was not written at all.
TEST(RoutineTable, EachVersionWritesItsSlotsAndLeavesTheRestAlone) {
    // The versions lie on both sides of each step: 0 and 1, 18 and 19, 22 and 23, 29 and 30. Read
    // as a signed 16-bit number, 65535 would be -1 and fall below them all.
    const TableVersionCase cases[] = {
        {0, "0: slots 34 and 35 only", false, false, false, false},
        {1, "1: the base table", true, false, false, false},
        {18, "18: slot 18 untouched", true, false, false, false},
        {19, "19: VwDoSpecial, 19..33 untouched", true, true, false, false},
        {22, "22: as 19", true, true, false, false},
        {23, "23: 19..22 cleared, 23..33 untouched", true, true, true, false},
        {29, "29: as 23", true, true, true, false},
        {30, "30: 19..33 cleared", true, true, true, true},
        {65535, "65535: compared unsigned, as 30", true, true, true, true},
    };
    // Indexed by slot number. The nulls at 15 and 16 are real expectations: from version 1 on, the
    // sentinel there has to be overwritten with null.
    const VwRoutine base[18] = {
        rtn(&VwStreamOpen), rtn(&VwStreamSection), rtn(&VwStreamRead), rtn(&VwStreamTell),
        rtn(&VwStreamSeek), rtn(&VwGetInfo),       rtn(&VwGetData),    rtn(&VwSetData),
        rtn(&VwLocalUp),    rtn(&VwLocalDown),     rtn(&VwAllocProc),  rtn(&VwFreeProc),
        rtn(&VwSetUser),    rtn(&VwSetSoRtn),      rtn(&SODummy),      nullptr,
        nullptr,            rtn(&VwStreamReadRecord),
    };
    for (const TableVersionCase &c : cases) {
        SCOPED_TRACE(c.label);
        FilterRoutines table;
        for (VwRoutine &s : table.slot) s = sentinelRoutine();
        VwGetRtns(&table, c.version);
        for (int i = 0; i < 36; ++i) {
            SCOPED_TRACE("slot " + std::to_string(i));
            // The ranges are tested in an order that matters: 34 and 35 are taken out first, or
            // the last branch would claim them. For version 23, slot 20 reaches the 19..22 branch
            // and must be null, while slot 25 reaches the last one and must keep the sentinel.
            VwRoutine want = sentinelRoutine();
            if (i >= 34) want = nullptr;
            else if (i < 18) want = c.base ? base[i] : sentinelRoutine();
            else if (i == 18) want = c.doSpecial ? rtn(&VwDoSpecial) : sentinelRoutine();
            else if (i <= 22) want = c.clears19to22 ? nullptr : sentinelRoutine();
            else want = c.clears23to33 ? nullptr : sentinelRoutine();
            EXPECT_EQ(table.slot[i], want);
        }
    }
}

TEST(RoutineTable, SlotsAreCallableThroughTheirTypes) {
    FilterRoutines table{};
    VwGetRtns(&table, 30);
    EXPECT_EQ(table.slot[VWRTN_STREAMCLOSE], rtn(&VwStreamClose));   // one routine under its names

    // Two bytes are room enough, since query 7 writes no more than that.
    uint16_t id = 0;
    EXPECT_EQ(reinterpret_cast<VwGetInfoFn>(table.slot[VWRTN_GETINFO])(&id, 7), 1);
    EXPECT_EQ(id, 1214);
    EXPECT_EQ(reinterpret_cast<int32_t (*)(void)>(table.slot[VWRTN_DOSPECIAL])(), 0);

    // A FilterProc's life driven through the table alone. Closing comes before freeing, and has to
    // cope with a null stream and a block that was never opened.
    FilterProc *p = reinterpret_cast<VwAllocProcFn>(table.slot[VWRTN_ALLOCPROC])();
    ASSERT_NE(p, nullptr);
    reinterpret_cast<VwStreamCloseFn>(table.slot[VWRTN_STREAMCLOSE])(nullptr, p);
    reinterpret_cast<VwFreeProcFn>(table.slot[VWRTN_FREEPROC])(p);
}

// ------------------------------------------------------------- info queries

struct InfoCase {
    uint16_t query;
    size_t bytes;       // exactly this many bytes are written
    uint32_t value;     // for the numeric answers
};

// The answer area is filled with `fill` before the query.
std::array<uint8_t, 32> askInfo(uint16_t query, uint8_t fill, int32_t &result) {
    // The area is larger than the longest answer expected, 12 bytes, so a write past an answer's
    // end still lands inside it and is noticed.
    std::array<uint8_t, 32> area;
    area.fill(fill);
    result = VwGetInfo(area.data(), query);
    return area;
}

// Number of leading bytes the query wrote; every byte behind them must be
// left as it was. Two fills tell a written byte that happens to equal one.
size_t bytesWritten(uint16_t query, int32_t &result) {
    int32_t r1 = -7, r2 = -7;
    const auto a = askInfo(query, 0xA5, r1);
    const auto b = askInfo(query, 0x5A, r2);
    EXPECT_EQ(r1, r2);
    result = r1;
    // n ends one past the last changed byte, so a byte skipped inside the answer is counted too.
    // The loop after it exposes such a gap: the byte would still be 0xA5 in one area and 0x5A in
    // the other.
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != 0xA5 || b[i] != 0x5A) n = i + 1;
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(a[i], b[i]) << "byte " << i << " written with different values";
    return n;
}

TEST(InfoQuery, NumericAnswersWriteExactlyTheirOwnBytes) {
    const InfoCase cases[] = {
        {1, 2, 8},   {2, 2, 1872}, {3, 2, 0},  {4, 2, 400},  {5, 2, 440},         {6, 2, 1},
        {7, 2, 1214}, {10, 2, 0},  {11, 2, 0}, {12, 4, 0x12345678}, {13, 4, 0},
    };
    for (const InfoCase &c : cases) {
        SCOPED_TRACE("query " + std::to_string(c.query));
        int32_t result = 0;
        EXPECT_EQ(bytesWritten(c.query, result), c.bytes);
        EXPECT_EQ(result, 1);
        int32_t ignored;
        const auto area = askInfo(c.query, 0xA5, ignored);
        // Starts at zero because a two-byte answer fills only the low half. Query 2 gives the
        // bytes 50 07, which read as 0x0750, or 1872.
        uint32_t value = 0;
        std::memcpy(&value, area.data(), c.bytes);   // little-endian
        EXPECT_EQ(value, c.value);
    }
}

// Ties the number that query 2 reports to a real block: a caller adds it to the FilterProc's
// address to reach the output slots. VwLocalUp has to run before the read, as the test relies on
// it to put SODummy into the first slot.
TEST(InfoQuery, OutputSlotsOffsetIsWhereTheSlotsAre) {
    uint16_t at = 0;
    ASSERT_EQ(VwGetInfo(&at, 2), 1);
    FilterProc *p = VwAllocProc();
    ASSERT_NE(p, nullptr);
    VwLocalUp(nullptr, nullptr, p, nullptr);
    SoRoutine first;
    std::memcpy(&first, reinterpret_cast<const uint8_t *>(p) + at, sizeof first);
    EXPECT_EQ(first, &SODummy);
    VwFreeProc(p);
}

// Only the form is checked, as the values change with the build. The sizes are those of the
// standard __DATE__ and __TIME__ strings with their closing zero: 11 + 1 and 8 + 1 bytes.
TEST(InfoQuery, BuildDateAndTime) {
    int32_t result = 0;
    EXPECT_EQ(bytesWritten(8, result), 12u);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(bytesWritten(9, result), 9u);
    EXPECT_EQ(result, 1);

    int32_t ignored;
    const auto date = askInfo(8, 0xA5, ignored);
    EXPECT_EQ(date[11], 0);
    const std::string d(reinterpret_cast<const char *>(date.data()));
    // A day below 10 is padded with a blank, not a zero, hence the blank in the first class of the
    // day.
    EXPECT_TRUE(std::regex_match(d, std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] 2[0-9]{3}")))
        << d;
    const auto time = askInfo(9, 0xA5, ignored);
    EXPECT_EQ(time[8], 0);
    const std::string t(reinterpret_cast<const char *>(time.data()));
    EXPECT_TRUE(std::regex_match(t, std::regex("([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]"))) << t;
}

// 0 and 14 are the nearest values outside the range; 0x8000 and 65535 would be negative if the
// query were taken as signed.
TEST(InfoQuery, QueriesOutsideOneToThirteenAreRefusedUntouched) {
    for (uint16_t q : {0, 14, 15, 255, 256, 0x8000, 65535}) {
        SCOPED_TRACE("query " + std::to_string(q));
        int32_t result = -7;
        EXPECT_EQ(bytesWritten(q, result), 0u);
        EXPECT_EQ(result, 0);
    }
    // Query 7 is a valid one, so the refusal here can only come from the null destination.
    EXPECT_EQ(VwGetInfo(nullptr, 7), 0);
}

// ---------------------------------------------------------------- FilterProc

bool allZeroButSelf(const FilterProc *p, std::string &where) {
    const auto *b = reinterpret_cast<const uint8_t *>(p);
    for (size_t i = 0; i < offsetof(FilterProc, self); ++i)
        if (b[i] != 0) {
            where = "byte " + std::to_string(i) + " is " + std::to_string(b[i]);
            return false;
        }
    return true;
}

TEST(FilterProcLife, FreshBlockIsZeroButForSelf) {
    // A block that held other data first: the heap hands the same memory out
    // again, so the zeroing is the filter's own work, not the heap's.
    FilterProc *used = VwAllocProc();
    ASSERT_NE(used, nullptr);
    // The fill stops short of self, because VwFreeProc releases the block that self names and
    // needs the pointer intact.
    std::memset(used, 0xCC, offsetof(FilterProc, self));
    VwFreeProc(used);

    // The second round can be given the block that the first one dirtied just before freeing it.
    for (int round = 0; round < 2; ++round) {
        FilterProc *p = VwAllocProc();
        ASSERT_NE(p, nullptr);
        std::string where;
        EXPECT_TRUE(allZeroButSelf(p, where)) << where;
        EXPECT_EQ(p->self, p);
        std::memset(p, 0xCC, offsetof(FilterProc, self));
        VwFreeProc(p);
    }
}

TEST(FilterProcLife, FreeReleasesTheBlockSelfNames) {
    // A copy on the stack still names the heap block: that is what goes back.
    FilterProc *p = VwAllocProc();
    ASSERT_NE(p, nullptr);
    alignas(FilterProc) static unsigned char room[sizeof(FilterProc)];
    // The copy takes self along, so the self in room still holds p's address.
    std::memcpy(room, p, sizeof room);
    VwFreeProc(reinterpret_cast<FilterProc *>(room));   // frees p, not room

    // A block whose self is null is not released: it stays usable.
    FilterProc *q = VwAllocProc();
    ASSERT_NE(q, nullptr);
    q->self = nullptr;
    VwFreeProc(q);
    // Writing the whole block, self included, would be a use after free had VwFreeProc released
    // it. The test then has to give q back to the process heap itself.
    std::memset(q, 0x11, sizeof *q);
    HeapFree(GetProcessHeap(), 0, q);
}

// The bytes are little-endian: 01 02 03 84 make recordPos 0x84030201, and 95 A6 make recordsDone
// 0xA695, negative as an int16_t. The last two bytes have no meaning here but must survive the
// round trip.
TEST(FilterProcLife, PositionDataRoundTripsAllEightBytes) {
    FilterProc *p = VwAllocProc();
    ASSERT_NE(p, nullptr);
    const uint8_t in[8] = {0x01, 0x02, 0x03, 0x84, 0x95, 0xA6, 0xB7, 0xC8};
    VwSetData(in, p);
    EXPECT_EQ(p->recordPos, 0x84030201u);
    EXPECT_EQ(p->recordsDone, static_cast<int16_t>(0xA695));
    EXPECT_EQ(p->positionSpare[0], 0xB7);
    EXPECT_EQ(p->positionSpare[1], 0xC8);
    // Only PositionData is written.
    const auto *b = reinterpret_cast<const uint8_t *>(p);
    for (size_t i = 8; i < offsetof(FilterProc, self); ++i) ASSERT_EQ(b[i], 0) << "byte " << i;

    // Four guard bytes behind the eight show whether VwGetData writes too far.
    uint8_t out[12];
    std::memset(out, 0xEE, sizeof out);
    VwGetData(out, p);
    EXPECT_EQ(0, std::memcmp(out, in, 8));
    for (int i = 8; i < 12; ++i) EXPECT_EQ(out[i], 0xEE) << "byte " << i << " of the destination";

    // What VwStreamTell / the record loop leave behind comes out the same way.
    p->recordPos = 0x1234;
    p->recordsDone = 7;
    VwGetData(out, p);
    // B7 C8 are still the spare bytes stored by VwSetData above, since only the two numbers were
    // changed. The length is given because the expected bytes contain zeros.
    EXPECT_EQ(0, std::memcmp(out, "\x34\x12\x00\x00\x07\x00\xB7\xC8", 8));
    VwFreeProc(p);
}

TEST(FilterProcLife, UserWordsAreStoredAsGiven) {
    FilterProc *p = VwAllocProc();
    ASSERT_NE(p, nullptr);
    // The first word has bits set above the low 32, so a store that cut it to 32 bits would give 1
    // and fail.
    VwSetUser(reinterpret_cast<void *>(uintptr_t{0xFFFFFFFF00000001}), reinterpret_cast<void *>(uintptr_t{2}), p);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p->user1), uintptr_t{0xFFFFFFFF00000001});
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p->user2), uintptr_t{2});
    VwFreeProc(p);
}

// On 64-bit targets the caller both sets up and removes the arguments, so a routine that reads
// none of them can be called through these differing types. Apart from the first call, the test
// asks only that control comes back.
TEST(FilterProcLife, NoOpRoutineTakesAnyArgumentList) {
    EXPECT_EQ(VwDoSpecial(), 0);
    reinterpret_cast<SoBreakFn>(reinterpret_cast<VwRoutine>(&VwDoSpecial))(1, 2, nullptr, nullptr);
    reinterpret_cast<SoFieldTextFn>(&SODummy)("x", 1, 0, nullptr, nullptr);
    reinterpret_cast<SoSectionSettingFn>(&VwGetSectionData)(84, 2415020, 1, 0, nullptr, nullptr);
    reinterpret_cast<SoFieldsFn>(&VwSetSectionData)(nullptr, nullptr);
}

// A null FilterProc (or FilterLocal, or routine table) reaches no memory through it: each entry
// point that takes one just returns, and no host call is made.
TEST(FilterProcLife, NullBlocksAreHarmless) {
    // The stream is a working one, so a routine that turned to the host before looking at its null
    // FilterProc would show up in the call count at the end.
    MemHostIo io(std::vector<uint8_t>(1024, 0x20));
    HostStream *s = io.stream();
    uint8_t pos[8];
    std::memset(pos, 0xEE, sizeof pos);

    VwGetRtns(nullptr, 30);
    VwFreeProc(nullptr);
    VwSetUser(nullptr, nullptr, nullptr);
    VwGetData(pos, nullptr);
    VwSetData(pos, nullptr);
    for (uint8_t b : pos) EXPECT_EQ(b, 0xEE);
    VwSetSoRtn(SO_BREAK, &SODummy, nullptr);
    VwSetSoRtn(SO_BREAK, nullptr, nullptr);

    // Starts null so that the test can tell whether VwLocalUp handed out a block. Both outcomes
    // are accepted, but a block that was handed out must give back the word 42.
    FilterLocal *local = nullptr;
    VwLocalUp(reinterpret_cast<void *>(uintptr_t{42}), &local, nullptr, nullptr);
    void *word = nullptr;
    VwLocalDown(local, &word);   // whatever VwLocalUp handed out goes back
    if (local != nullptr) {
        EXPECT_EQ(word, reinterpret_cast<void *>(uintptr_t{42}));
    }

    // A value set beforehand shows that VwLocalDown with a null FilterLocal leaves the caller's
    // word as it was.
    word = reinterpret_cast<void *>(uintptr_t{0x77});
    VwLocalDown(nullptr, &word);
    EXPECT_EQ(word, reinterpret_cast<void *>(uintptr_t{0x77}));
    VwLocalDown(nullptr, nullptr);

    StreamInfo info{};
    // The open is the one stream call here whose result is checked: without a FilterProc it must
    // report failure, which is any value but 0.
    EXPECT_NE(VwStreamOpen(s, nullptr, nullptr, &info, nullptr), 0);
    VwStreamSection(s, nullptr);
    VwStreamRead(s, nullptr);
    VwStreamReadRecord(s, 0, nullptr);
    VwStreamTell(s, nullptr);
    VwStreamSeek(s, nullptr);
    reinterpret_cast<VwStreamCloseFn>(&VwStreamClose)(s, nullptr);
    EXPECT_EQ(io.calls(), 0u) << describe(io.log());
}

#if FCDB_HAVE_HEAP_CONTROLS
TEST(FilterProcLife, AllocFailureGivesNull) {
    // Taken before the fault is armed and compared before the next allocation, so that the refused
    // request is all that lies between the two readings.
    const uint64_t before = WinHeapAllocCount();
    WinHeapFailNth(1);
    EXPECT_EQ(VwAllocProc(), nullptr);
    WinHeapFailNth(0);
    EXPECT_EQ(WinHeapAllocCount(), before);
    FilterProc *p = VwAllocProc();   // the fault was for one request only
    ASSERT_NE(p, nullptr);
    VwFreeProc(p);
}
#endif

} // namespace
} // namespace fcdb::test

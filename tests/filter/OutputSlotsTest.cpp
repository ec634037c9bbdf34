// The output routine table: VwLocalUp (every slot to the no-op routine, the
// FilterLocal and its scratch buffer from host option 112), VwLocalDown,
// VwSetSoRtn's identifier-to-slot table, and the stack-overrun path.
#include "filter/FilterProc.h"
#include "filter/Platform.h"
#include "filter/StackGuard.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace fcdb::test {
namespace {

constexpr int kAllSlots = kSoSlots + kSoExtSlots;   // 148

// Slot k of the 148: S0..S126, then E0..E20.
SoRoutine &slotAt(FilterProc *p, int k) { return k < kSoSlots ? p->soRoutines[k] : p->soRoutinesExt[k - kSoSlots]; }

std::string slotName(int k) {
    return k < 0 ? "none" : k < kSoSlots ? "S" + std::to_string(k) : "E" + std::to_string(k - kSoSlots);
}

// A routine value that is only compared, never called.
SoRoutine marker(int n) { return reinterpret_cast<SoRoutine>(uintptr_t{0x7ac0000} + static_cast<uintptr_t>(n)); }

struct Fresh {
    FilterProc *p = VwAllocProc();
    FilterLocal *local = nullptr;
    Fresh() {
        UTClearGlobalOptions();
        VwLocalUp(nullptr, &local, p, nullptr);
    }
    ~Fresh() {
        VwLocalDown(local, nullptr);
        VwFreeProc(p);
        UTClearGlobalOptions();
    }
};

// --------------------------------------------------------- identifier table

// The identifier-to-slot table as the host interface lists it.
struct IdRange {
    int firstId, lastId;
    char bank;   // 'S' = soRoutines, 'E' = soRoutinesExt
    int firstSlot;
};
constexpr IdRange kTable[] = {
    {1, 1, 'S', 0},       {2, 3, 'S', 7},       {4, 4, 'S', 9},       {5, 26, 'S', 10},   {27, 30, 'S', 34},
    {31, 35, 'S', 43},    {36, 69, 'S', 49},    {70, 75, 'S', 84},    {76, 103, 'S', 91}, {104, 104, 'S', 48},
    {105, 108, 'S', 119}, {109, 112, 'S', 39},  {113, 113, 'S', 38},  {114, 114, 'S', 90}, {115, 117, 'S', 123},
    {118, 118, 'S', 126}, {121, 121, 'E', 0},   {122, 122, 'S', 83},  {123, 128, 'E', 1}, {129, 129, 'S', 3},
    {130, 130, 'E', 7},   {131, 132, 'S', 5},   {133, 133, 'E', 8},   {134, 134, 'E', 9}, {135, 136, 'S', 32},
    {137, 137, 'E', 10},  {138, 139, 'S', 1},   {140, 140, 'E', 11},  {141, 142, 'E', 13}, {143, 143, 'E', 12},
    {144, 145, 'E', 15},  {146, 146, 'S', 4},   {147, 150, 'E', 17},
};

// Slot index 0..147 of an identifier, or -1 when it has none.
int expectedSlot(int id) {
    for (const IdRange &r : kTable)
        if (id >= r.firstId && id <= r.lastId)
            return (r.bank == 'E' ? kSoSlots : 0) + r.firstSlot + (id - r.firstId);
    return -1;
}

TEST(SoRtnTable, TheTableCoversEverySlotOnce) {
    std::array<int, kAllSlots> owners{};
    for (int id = 1; id <= 150; ++id)
        if (int k = expectedSlot(id); k >= 0) ++owners[k];
    for (int k = 0; k < kAllSlots; ++k) EXPECT_EQ(owners[k], 1) << slotName(k);
    EXPECT_EQ(expectedSlot(119), -1);
    EXPECT_EQ(expectedSlot(120), -1);
}

TEST(SoRtnTable, EachIdentifierSetsExactlyItsSlot) {
    Fresh f;
    ASSERT_NE(f.p, nullptr);
    std::vector<int> ids;
    for (int id = -3; id <= 153; ++id) ids.push_back(id);
    for (int id : {-32768, -256, 255, 256, 32767}) ids.push_back(id);
    for (int id : ids) {
        SCOPED_TRACE("identifier " + std::to_string(id) + " -> " + slotName(expectedSlot(id)));
        VwLocalUp(nullptr, nullptr, f.p, nullptr);
        f.p->spareSlots[0] = 0x1111;
        f.p->spareSlots[1] = 0x2222;
        const int want = expectedSlot(id);

        VwSetSoRtn(static_cast<int16_t>(id), marker(id + 1000), f.p);
        for (int k = 0; k < kAllSlots; ++k)
            ASSERT_EQ(slotAt(f.p, k), k == want ? marker(id + 1000) : &SODummy) << slotName(k);
        EXPECT_EQ(f.p->spareSlots[0], 0x1111u);
        EXPECT_EQ(f.p->spareSlots[1], 0x2222u);
        if (want < 0) continue;

        // The last call for an identifier wins; null stores the no-op routine.
        VwSetSoRtn(static_cast<int16_t>(id), marker(id + 2000), f.p);
        EXPECT_EQ(slotAt(f.p, want), marker(id + 2000));
        VwSetSoRtn(static_cast<int16_t>(id), nullptr, f.p);
        EXPECT_EQ(slotAt(f.p, want), &SODummy);
    }
}

TEST(SoRtnTable, RoutinesTheFilterCallsLandInTheirSlots) {
    Fresh f;
    ASSERT_NE(f.p, nullptr);
    const std::pair<int16_t, int> called[] = {
        {SO_BREAK, 10},        {SO_FIELDTEXT, 15}, {SO_FIELDTEXTMORE, 16},  {SO_BEGINFIELDS, 18},
        {SO_FIELDDEF, 20},     {SO_ENDFIELDS, 22}, {SO_SECTIONKIND, 23},    {SO_SECTIONSETTING, 114},
    };
    for (auto [id, s] : called) VwSetSoRtn(id, marker(id), f.p);
    for (auto [id, s] : called) EXPECT_EQ(f.p->soRoutines[s], marker(id)) << "identifier " << id;
}

TEST(SoRtnTable, IdentifiersWithoutSlotChangeNothing) {
    Fresh f;
    ASSERT_NE(f.p, nullptr);
    for (int id = 1; id <= 150; ++id) VwSetSoRtn(static_cast<int16_t>(id), marker(id), f.p);
    std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(f.p), reinterpret_cast<uint8_t *>(f.p) + sizeof *f.p);
    for (int id : {0, -1, 119, 120, 151})
        for (SoRoutine r : {marker(9999), static_cast<SoRoutine>(nullptr)}) VwSetSoRtn(static_cast<int16_t>(id), r, f.p);
    EXPECT_EQ(0, std::memcmp(before.data(), f.p, sizeof *f.p));
}

// ------------------------------------------------------------------ LocalUp

TEST(LocalUp, FillsAllSlotsWithTheNoOpRoutineAndNothingElse) {
    FilterProc *p = VwAllocProc();
    ASSERT_NE(p, nullptr);
    // Every byte but self dirty, the routines a host installed included.
    std::memset(p, 0xCC, offsetof(FilterProc, self));
    std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(p), reinterpret_cast<uint8_t *>(p) + sizeof *p);

    FilterLocal *local = nullptr;
    VwLocalUp(nullptr, &local, p, nullptr);
    for (int k = 0; k < kAllSlots; ++k) EXPECT_EQ(slotAt(p, k), &SODummy) << slotName(k);

    const auto *after = reinterpret_cast<const uint8_t *>(p);
    const auto inSlots = [](size_t i) {
        const size_t s0 = offsetof(FilterProc, soRoutines), e0 = offsetof(FilterProc, soRoutinesExt);
        return (i >= s0 && i < s0 + sizeof(FilterProc::soRoutines)) ||
               (i >= e0 && i < e0 + sizeof(FilterProc::soRoutinesExt));
    };
    for (size_t i = 0; i < sizeof *p; ++i) {
        if (!inSlots(i)) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i << " outside the slots";
        }
    }

    // Every slot can be called, with the argument lists the filter uses.
    for (int k = 0; k < kAllSlots; ++k) {
        reinterpret_cast<SoFieldTextFn>(slotAt(p, k))("abc", 3, 0, p->user1, p->user2);
        reinterpret_cast<SoSectionSettingFn>(slotAt(p, k))(84, 2415020, 1, 0, p->user1, p->user2);
    }
    VwLocalDown(local, nullptr);
    VwFreeProc(p);
}

struct ScratchCase {
    const char *label;
    std::vector<uint8_t> answer;   // option 112 as stored; empty = never set (the query fails)
    uint32_t scratchSize;
};

TEST(LocalUp, ScratchSizeComesFromOption112) {
    const auto word = [](uint32_t units) {
        std::vector<uint8_t> v(4);
        std::memcpy(v.data(), &units, 4);
        return v;
    };
    std::vector<uint8_t> wide(16, 0xFF);
    wide[0] = 3, wide[1] = wide[2] = wide[3] = 0;
    const ScratchCase cases[] = {
        {"answered 4 units", word(4), 4096},
        {"query fails", {}, 2048},
        {"answered 0 units", word(0), 0},
        {"answered 1 unit", word(1), 1024},
        {"only the first word of a 16-byte answer", wide, 3072},
        {"the product is 32 bits", word(0x400001), 1024},
    };
    for (const ScratchCase &c : cases) {
        SCOPED_TRACE(c.label);
        UTClearGlobalOptions();
        if (!c.answer.empty()) {
            ASSERT_EQ(UTSetGlobalOption(112, c.answer.data(), static_cast<uint32_t>(c.answer.size())), 0);
        }

        // Dirty memory of the size asked for, so that zero-filling shows.
        if (void *dirty = HeapAlloc(GetProcessHeap(), 0, c.scratchSize + 1)) {
            std::memset(dirty, 0xCC, c.scratchSize + 1);
            HeapFree(GetProcessHeap(), 0, dirty);
        }
        FilterProc *p = VwAllocProc();
        ASSERT_NE(p, nullptr);
        void *const hostWord = reinterpret_cast<void *>(uintptr_t{0xABCDEF0123});
        FilterLocal *local = reinterpret_cast<FilterLocal *>(uintptr_t{1});
        VwLocalUp(hostWord, &local, p, reinterpret_cast<void *>(uintptr_t{0x99}));
        ASSERT_NE(local, nullptr);
        EXPECT_EQ(local->self, local);
        EXPECT_EQ(local->hostWord, hostWord);
        EXPECT_EQ(local->leading[0] | local->leading[1] | local->leading[2], 0u);
        EXPECT_EQ(local->scratchSize, c.scratchSize);
        EXPECT_NE(local->scratch, nullptr);
        const auto *bytes = static_cast<const uint8_t *>(local->scratch);
        for (uint32_t i = 0; i < c.scratchSize; ++i) ASSERT_EQ(bytes[i], 0) << "scratch byte " << i;

        void *back = nullptr;
        VwLocalDown(local, &back);
        EXPECT_EQ(back, hostWord);
        VwFreeProc(p);
    }
    UTClearGlobalOptions();
}

TEST(LocalDown, ReleasesThroughSelfAndHandsBackTheHostWord) {
    FilterProc *p = VwAllocProc();
    ASSERT_NE(p, nullptr);
    FilterLocal *local = nullptr;
    VwLocalUp(reinterpret_cast<void *>(uintptr_t{0x5150}), &local, p, nullptr);
    ASSERT_NE(local, nullptr);
    // A copy names the heap block and its scratch: those are what go back.
    FilterLocal copy = *local;
    void *back = nullptr;
    VwLocalDown(&copy, &back);
    EXPECT_EQ(back, reinterpret_cast<void *>(uintptr_t{0x5150}));

    // A block without scratch: only the block goes.
    VwLocalUp(nullptr, &local, p, nullptr);
    ASSERT_NE(local, nullptr);
    HeapFree(GetProcessHeap(), 0, local->scratch);
    local->scratch = nullptr;
    VwLocalDown(local, nullptr);
    VwFreeProc(p);
}

#if FCDB_HAVE_HEAP_CONTROLS
// The n-th heap request fails: 1 = the FilterLocal, 2 = its scratch buffer.
// Either way the host gets null and every slot is still reset.
TEST(LocalUp, AllocationFailuresGiveNullAndStillResetTheSlots) {
    for (uint64_t failing : {1, 2}) {
        SCOPED_TRACE(failing == 1 ? "FilterLocal refused" : "scratch refused");
        FilterProc *p = VwAllocProc();
        ASSERT_NE(p, nullptr);
        for (int id = 1; id <= 150; ++id) VwSetSoRtn(static_cast<int16_t>(id), marker(id), p);

        const uint64_t allocs = WinHeapAllocCount(), frees = WinHeapFreeCount();
        FilterLocal *local = reinterpret_cast<FilterLocal *>(uintptr_t{1});
        WinHeapFailNth(failing);
        VwLocalUp(reinterpret_cast<void *>(uintptr_t{3}), &local, p, nullptr);
        WinHeapFailNth(0);
        EXPECT_EQ(local, nullptr);
        // No scratch is asked for without a FilterLocal; a FilterLocal whose
        // scratch was refused is given back.
        EXPECT_EQ(WinHeapAllocCount() - allocs, failing - 1);
        EXPECT_EQ(WinHeapFreeCount() - frees, failing - 1);
        for (int k = 0; k < kAllSlots; ++k) ASSERT_EQ(slotAt(p, k), &SODummy) << slotName(k);
        VwLocalDown(local, nullptr);
        VwFreeProc(p);
    }
}

// Every block the filter hands out goes back with its release; a FilterLocal
// the host gives no place to store is not kept.
TEST(LocalUp, HeapBlocksBalance) {
    const uint64_t allocs = WinHeapAllocCount(), frees = WinHeapFreeCount();
    FilterProc *p = VwAllocProc();
    ASSERT_NE(p, nullptr);
    FilterLocal *local = nullptr;
    VwLocalUp(nullptr, &local, p, nullptr);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(WinHeapAllocCount() - allocs, 3u);   // FilterProc, FilterLocal, scratch
    VwLocalDown(local, nullptr);
    VwLocalUp(nullptr, nullptr, p, nullptr);
    EXPECT_EQ(p->soRoutines[0], &SODummy);
    VwFreeProc(p);
    EXPECT_EQ(WinHeapAllocCount() - allocs, WinHeapFreeCount() - frees);
}
#endif

// ------------------------------------------------------------ stack overrun

#if GTEST_HAS_DEATH_TEST && (defined(__linux__) || defined(_WIN32))
extern "C" [[noreturn]] void __stack_chk_fail(void);

[[noreturn]] void overrunFromFilter() { stackOverrunDetected(); }
// The compiler's stack protector reports a damaged guard through
// __stack_chk_fail, which the filter defines to ask the same question.
[[noreturn]] void overrunFromCompiler() { __stack_chk_fail(); }

#if defined(_WIN32)
// A host's exception handler, first in line: it ends the process with a code
// that tells whether it was handed 0xC0000409 flagged non-continuable.
constexpr int kHostSawOverrun = 0x5b0;
constexpr int kHostSawOther = 0x5b1;

LONG WINAPI hostHandler(EXCEPTION_POINTERS *e) {
    const EXCEPTION_RECORD *r = e->ExceptionRecord;
    const bool overrun = r->ExceptionCode == STATUS_STACK_BUFFER_OVERRUN &&
                         (r->ExceptionFlags & EXCEPTION_NONCONTINUABLE) != 0;
    ExitProcess(overrun ? kHostSawOverrun : kHostSawOther);
}
void installHostHandler() { AddVectoredExceptionHandler(1, &hostHandler); }

// The exception reaches the host's handler; failing fast, the system ends
// the process with 0xC0000409 and no handler of the host runs.
testing::ExitedWithCode howItEnds(bool exception) {
    return testing::ExitedWithCode(exception ? kHostSawOverrun : static_cast<int>(0xC0000409u));
}
#else
void installHostHandler() {}

// Linux has no structured exceptions: the raised exception ends the process
// by SIGABRT; failing fast is a trap: SIGILL.
testing::KilledBySignal howItEnds(bool exception) { return testing::KilledBySignal(exception ? SIGABRT : SIGILL); }
#endif

struct OverrunCase {
    const char *label;
    void (*detect)();
    int32_t useNewHandler;
    bool exception;
};

// With the host's new handler the non-continuable exception 0xC0000409 is
// raised for the host to catch; without it the filter fails fast.
TEST(StackOverrunDeathTest, HostQuestionDecidesHowTheProcessEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const OverrunCase cases[] = {
        {"new handler: exception", &overrunFromFilter, 1, true},
        {"any non-zero answer", &overrunFromFilter, 7, true},
        {"no new handler: fail fast", &overrunFromFilter, 0, false},
        {"stack protector, new handler", &overrunFromCompiler, 1, true},
        {"stack protector, no new handler", &overrunFromCompiler, 0, false},
    };
    for (const OverrunCase &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EXIT(
            {
                installHostHandler();
                Win32VSetUseNewSBOHandler(c.useNewHandler);
                c.detect();
            },
            howItEnds(c.exception), "");
    }
}
#endif

} // namespace
} // namespace fcdb::test

// Our stand-ins for the host's libraries: brevix's global options, tavorn's
// overrun-handler question, and (on Linux) the process heap with its test
// controls.
#include "filter/Platform.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace fcdb::test {
namespace {

struct Answer {
    std::array<uint8_t, 16> area;
    uint32_t size;
    int32_t result;
};

Answer ask(int32_t option, uint32_t size) {
    Answer a;
    a.area.fill(0xEE);
    a.size = size;
    a.result = UTGetGlobalOption(option, a.area.data(), &a.size, nullptr);
    return a;
}

TEST(HostOptions, UnsetOptionAnswersNonZeroAndWritesNothing) {
    UTClearGlobalOptions();
    const Answer a = ask(112, 16);
    EXPECT_NE(a.result, 0);
    EXPECT_EQ(a.size, 16u);
    for (uint8_t b : a.area) EXPECT_EQ(b, 0xEE);
}

TEST(HostOptions, SetOptionCopiesWhatFitsAndTellsTheCount) {
    UTClearGlobalOptions();
    const uint8_t value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(UTSetGlobalOption(112, value, sizeof value), 0);
    EXPECT_NE(ask(113, 16).result, 0);   // only the option set

    Answer a = ask(112, 16);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.size, 8u);
    EXPECT_EQ(0, std::memcmp(a.area.data(), value, 8));
    EXPECT_EQ(a.area[8], 0xEE);

    a = ask(112, 3);   // a smaller area gets what fits
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.size, 3u);
    EXPECT_EQ(0, std::memcmp(a.area.data(), value, 3));
    EXPECT_EQ(a.area[3], 0xEE);

    const uint8_t shorter[2] = {9, 9};   // a later set replaces the value
    ASSERT_EQ(UTSetGlobalOption(112, shorter, sizeof shorter), 0);
    a = ask(112, 16);
    EXPECT_EQ(a.size, 2u);
    EXPECT_EQ(a.area[1], 9);
    EXPECT_EQ(a.area[2], 0xEE);

    UTClearGlobalOptions();
    EXPECT_NE(ask(112, 16).result, 0);
}

TEST(HostCore, OverrunHandlerQuestionAnswersWhatWasSet) {
    for (int32_t v : {1, 0, -5, 0}) {
        Win32VSetUseNewSBOHandler(v);
        EXPECT_EQ(Win32VGetUseNewSBOHandler(), v);
    }
}

#if FCDB_HAVE_HEAP_CONTROLS
TEST(HostHeap, AllocationsLikeTheProcessHeap) {
    HANDLE heap = GetProcessHeap();
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(HeapAlloc(nullptr, 0, 16), nullptr);

    // Zero bytes: a valid block, distinct from any other.
    void *a = HeapAlloc(heap, 0, 0);
    void *b = HeapAlloc(heap, 0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);

    auto *z = static_cast<uint8_t *>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 300));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(z[i], 0);
    for (void *p : {a, b, static_cast<void *>(z)}) HeapFree(heap, 0, p);
}

TEST(HostHeap, CountsAndTheNthFailure) {
    HANDLE heap = GetProcessHeap();
    const uint64_t allocs = WinHeapAllocCount(), frees = WinHeapFreeCount();
    WinHeapFailNth(2);
    void *first = HeapAlloc(heap, 0, 8);
    void *second = HeapAlloc(heap, 0, 8);
    void *third = HeapAlloc(heap, 0, 8);
    WinHeapFailNth(0);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(WinHeapAllocCount() - allocs, 2u);   // successful requests only
    HeapFree(heap, 0, first);
    HeapFree(heap, 0, third);
    HeapFree(heap, 0, nullptr);
    EXPECT_EQ(WinHeapFreeCount() - frees, 2u);
}
#endif

} // namespace
} // namespace fcdb::test

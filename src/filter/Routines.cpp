// The output routine table: VwLocalUp resets every slot to the no-op routine
// and hands out a FilterLocal; VwSetSoRtn installs one host routine by its
// identifier (1..150).
#include "filter/FilterProc.h"
#include "filter/Platform.h"
#include "filter/StackGuard.h"

#include <array>
#include <cstring>

namespace {

constexpr int32_t kOptionScratchUnits = 112;    // host option: scratch size in KiB units
constexpr uint32_t kScratchUnit = 1024;
constexpr uint32_t kDefaultScratchUnits = 2;
constexpr int kNoSlot = -1;
constexpr int kExt = fcdb::kSoSlots;            // slot numbers from here on are soRoutinesExt

// Identifier -> slot: S n is n, E n is kExt + n.
struct IdRange {
    int firstId, lastId, firstSlot;
};
constexpr IdRange kIdRanges[] = {
    {1, 1, 0},          {2, 3, 7},          {4, 4, 9},          {5, 26, 10},
    {27, 30, 34},       {31, 35, 43},       {36, 69, 49},       {70, 75, 84},
    {76, 103, 91},      {104, 104, 48},     {105, 108, 119},    {109, 112, 39},
    {113, 113, 38},     {114, 114, 90},     {115, 117, 123},    {118, 118, 126},
    {121, 121, kExt + 0}, {122, 122, 83},   {123, 128, kExt + 1}, {129, 129, 3},
    {130, 130, kExt + 7}, {131, 132, 5},    {133, 133, kExt + 8}, {134, 134, kExt + 9},
    {135, 136, 32},     {137, 137, kExt + 10}, {138, 139, 1},   {140, 140, kExt + 11},
    {141, 142, kExt + 13}, {143, 143, kExt + 12}, {144, 145, kExt + 15}, {146, 146, 4},
    {147, 150, kExt + 17},
};

constexpr std::array<int16_t, 151> makeSlotTable() {
    std::array<int16_t, 151> t{};
    for (auto &s : t) s = kNoSlot;
    for (const IdRange &r : kIdRanges)
        for (int id = r.firstId; id <= r.lastId; ++id) t[id] = static_cast<int16_t>(r.firstSlot + (id - r.firstId));
    return t;
}
constexpr std::array<int16_t, 151> kSlotOfId = makeSlotTable();

// Every one of the 148 slots belongs to exactly one identifier.
constexpr bool eachSlotOnce() {
    std::array<int, fcdb::kSoSlots + fcdb::kSoExtSlots> uses{};
    for (int id = 1; id <= 150; ++id)
        if (kSlotOfId[id] != kNoSlot) ++uses[kSlotOfId[id]];
    for (int u : uses)
        if (u != 1) return false;
    return kSlotOfId[119] == kNoSlot && kSlotOfId[120] == kNoSlot;
}
static_assert(eachSlotOnce());
static_assert(kSlotOfId[5] == 10 && kSlotOfId[10] == 15 && kSlotOfId[11] == 16 && kSlotOfId[13] == 18 &&
              kSlotOfId[15] == 20 && kSlotOfId[17] == 22 && kSlotOfId[18] == 23 && kSlotOfId[99] == 114);

uint32_t scratchSizeFromHost(void *optionArg) {
    unsigned char answer[16];
    uint32_t answerSize = sizeof answer;
    std::memset(answer, 0, sizeof answer);
    if (UTGetGlobalOption(kOptionScratchUnits, answer, &answerSize, optionArg) != 0)
        return kDefaultScratchUnits * kScratchUnit;
    uint32_t units;
    std::memcpy(&units, answer, sizeof units);
    return units * kScratchUnit;   // 32-bit product, as the host's own code computes it
}

FilterLocal *makeLocal(void *hostWord, uint32_t scratchSize) {
    HANDLE heap = GetProcessHeap();
    auto *local = static_cast<FilterLocal *>(HeapAlloc(heap, 0, sizeof(FilterLocal)));
    if (local == nullptr) return nullptr;
    std::memset(local, 0, sizeof *local);
    local->self = local;
    void *scratch = HeapAlloc(heap, 0, scratchSize);
    if (scratch == nullptr) {
        HeapFree(heap, 0, local);
        return nullptr;
    }
    std::memset(scratch, 0, scratchSize);
    local->scratch = scratch;
    local->scratchSize = scratchSize;
    local->hostWord = hostWord;
    return local;
}

} // namespace

extern "C" {

FCDB_API void VwLocalUp(void *hostWord, FilterLocal **localOut, FilterProc *proc, void *optionArg) {
    [[maybe_unused]] fcdb::StackGuard guard;
    FilterLocal *local = makeLocal(hostWord, scratchSizeFromHost(optionArg));
    if (localOut != nullptr)
        *localOut = local;
    else
        VwLocalDown(local, nullptr);   // nowhere to hand it: nothing could ever release it
    if (proc == nullptr) return;
    for (SoRoutine &s : proc->soRoutines) s = &SODummy;
    for (SoRoutine &s : proc->soRoutinesExt) s = &SODummy;
}

FCDB_API void VwLocalDown(FilterLocal *local, void **hostWordOut) {
    if (local == nullptr) return;
    void *hostWord = local->hostWord;
    void *scratch = local->scratch;
    FilterLocal *self = local->self;
    HANDLE heap = GetProcessHeap();
    if (scratch != nullptr) HeapFree(heap, 0, scratch);
    if (self != nullptr) HeapFree(heap, 0, self);
    if (hostWordOut != nullptr) *hostWordOut = hostWord;
}

FCDB_API void VwSetSoRtn(int16_t id, SoRoutine routine, FilterProc *proc) {
    if (proc == nullptr || id < 1 || id > 150) return;
    const int s = kSlotOfId[id];
    if (s == kNoSlot) return;
    if (routine == nullptr) routine = &SODummy;
    if (s < kExt)
        proc->soRoutines[s] = routine;
    else
        proc->soRoutinesExt[s - kExt] = routine;
}

} // extern "C"

// Entry points of the filter interface: the routine table, the info queries,
// and the life of a FilterProc.
#include "filter/FilterProc.h"
#include "filter/Platform.h"

#include <cstring>

namespace {

constexpr uint16_t kFilterId = 1214;
constexpr uint16_t kOutputSlotsAt = offsetof(FilterProc, soRoutines);
constexpr char kBuildDate[12] = __DATE__;   // "Mmm dd yyyy" and NUL
constexpr char kBuildTime[9] = __TIME__;    // "hh:mm:ss" and NUL
static_assert(kOutputSlotsAt == (sizeof(void *) == 8 ? 1872 : 1856));   // 64-bit : wasm32
static_assert(sizeof kBuildDate <= VWINFO_ANSWER_SIZE && sizeof kBuildTime <= VWINFO_ANSWER_SIZE);

template <typename T>
void put(void *answer, T value) {
    std::memcpy(answer, &value, sizeof value);
}

template <typename Fn>
VwRoutine entry(Fn fn) {
    return reinterpret_cast<VwRoutine>(fn);
}

} // namespace

extern "C" {

FCDB_API void VwGetRtns(FilterRoutines *routines, uint16_t version) {
    if (routines == nullptr) return;
    VwRoutine *s = routines->slot;
    s[34] = nullptr;
    s[35] = nullptr;
    if (version == 0) return;
    s[VWRTN_STREAMOPEN] = entry(&VwStreamOpen);
    s[VWRTN_STREAMSECTION] = entry(&VwStreamSection);
    s[VWRTN_STREAMREAD] = entry(&VwStreamRead);
    s[VWRTN_STREAMTELL] = entry(&VwStreamTell);
    s[VWRTN_STREAMSEEK] = entry(&VwStreamSeek);
    s[VWRTN_GETINFO] = entry(&VwGetInfo);
    s[VWRTN_GETDATA] = entry(&VwGetData);
    s[VWRTN_SETDATA] = entry(&VwSetData);
    s[VWRTN_LOCALUP] = entry(&VwLocalUp);
    s[VWRTN_LOCALDOWN] = entry(&VwLocalDown);
    s[VWRTN_ALLOCPROC] = entry(&VwAllocProc);
    s[VWRTN_FREEPROC] = entry(&VwFreeProc);
    s[VWRTN_SETUSER] = entry(&VwSetUser);
    s[VWRTN_SETSORTN] = entry(&VwSetSoRtn);
    s[VWRTN_STREAMCLOSE] = entry(&SODummy);
    s[15] = nullptr;
    s[16] = nullptr;
    s[VWRTN_STREAMREADRECORD] = entry(&VwStreamReadRecord);
    if (version >= 19) s[VWRTN_DOSPECIAL] = entry(&VwDoSpecial);
    if (version >= 23)
        for (int i = 19; i <= 22; ++i) s[i] = nullptr;
    if (version >= 30)
        for (int i = 23; i <= 33; ++i) s[i] = nullptr;
}

FCDB_API int32_t VwGetInfo(void *answer, uint16_t query) {
    if (answer == nullptr) return 0;
    switch (query) {
    case 1: put<uint16_t>(answer, 8); return 1;
    case VWINFO_OUTPUT_SLOTS_AT: put<uint16_t>(answer, kOutputSlotsAt); return 1;
    case 3: put<uint16_t>(answer, 0); return 1;
    case 4: put<uint16_t>(answer, 400); return 1;
    case 5: put<uint16_t>(answer, 440); return 1;
    case 6: put<uint16_t>(answer, 1); return 1;
    case VWINFO_FILTER_ID: put<uint16_t>(answer, kFilterId); return 1;
    case VWINFO_BUILD_DATE: std::memcpy(answer, kBuildDate, sizeof kBuildDate); return 1;
    case VWINFO_BUILD_TIME: std::memcpy(answer, kBuildTime, sizeof kBuildTime); return 1;
    case 10: put<uint16_t>(answer, 0); return 1;
    case 11: put<uint16_t>(answer, 0); return 1;
    case 12: put<uint32_t>(answer, 0x12345678u); return 1;
    case 13: put<uint32_t>(answer, 0); return 1;
    default: return 0;
    }
}
static_assert(VWINFO_FIRST == 1 && VWINFO_LAST == 13, "VwGetInfo answers queries 1 to 13");

FCDB_API FilterProc *VwAllocProc(void) {
    void *block = HeapAlloc(GetProcessHeap(), 0, sizeof(FilterProc));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, offsetof(FilterProc, self));
    auto *p = static_cast<FilterProc *>(block);
    p->self = p;
    return p;
}

FCDB_API void VwFreeProc(FilterProc *proc) {
    if (proc == nullptr || proc->self == nullptr) return;
    HeapFree(GetProcessHeap(), 0, proc->self);
}

FCDB_API void VwSetUser(void *user1, void *user2, FilterProc *proc) {
    if (proc == nullptr) return;
    proc->user1 = user1;
    proc->user2 = user2;
}

FCDB_API void VwGetData(void *dest, FilterProc *proc) {
    if (proc == nullptr || dest == nullptr) return;
    std::memcpy(dest, proc, FCDB_POSITIONDATA_SIZE);
}

FCDB_API void VwSetData(const void *src, FilterProc *proc) {
    if (proc == nullptr || src == nullptr) return;
    std::memcpy(proc, src, FCDB_POSITIONDATA_SIZE);
}

FCDB_API int32_t VwDoSpecial(void) { return 0; }

// The no-op routine, under four names. It reads no argument, so it may be
// called through any of the output routines' argument lists. The other names
// take SODummy's attributes along where the compiler can (GCC finds it cannot
// throw when it cannot be interposed, as in a DLL).
#if __has_attribute(copy)
#  define FCDB_SODUMMY_ALIAS __attribute__((alias("SODummy"), copy(SODummy)))
#else
#  define FCDB_SODUMMY_ALIAS __attribute__((alias("SODummy")))
#endif
FCDB_API void SODummy(void) {}
FCDB_API void VwStreamClose(void) FCDB_SODUMMY_ALIAS;
FCDB_API void VwGetSectionData(void) FCDB_SODUMMY_ALIAS;
FCDB_API void VwSetSectionData(void) FCDB_SODUMMY_ALIAS;

} // extern "C"

static_assert(offsetof(FilterProc, recordPos) == 0 && FCDB_POSITIONDATA_SIZE == 8,
              "PositionData is the first 8 bytes of the block");

// Calls into the host's output routines. Each slot holds the host's routine
// (or SODummy) stored unchanged; here it is cast back to the routine's own
// type and called with user1 and user2 last.
#ifndef FCDB_FILTER_OUTPUT_H
#define FCDB_FILTER_OUTPUT_H

#include "filter/FilterProc.h"

namespace fcdb {

// soRoutines slots of the routines the filter calls.
constexpr int kSlotBreak = 10;            // identifier 5
constexpr int kSlotFieldText = 15;        // identifier 10
constexpr int kSlotFieldTextMore = 16;    // identifier 11
constexpr int kSlotBeginFields = 18;      // identifier 13
constexpr int kSlotFieldDef = 20;         // identifier 15
constexpr int kSlotEndFields = 22;        // identifier 17
constexpr int kSlotSectionKind = 23;      // identifier 18
constexpr int kSlotSectionSetting = 114;  // identifier 99

template <typename Fn>
inline Fn slot(const FilterProc *p, int index) {
    return reinterpret_cast<Fn>(p->soRoutines[index]);
}

// The host's whole answer; only its low 16 bits steer the record loop.
inline int32_t soBreak(FilterProc *p, uint32_t kind, uint32_t value) {
    return slot<SoBreakFn>(p, kSlotBreak)(kind, value, p->user1, p->user2);
}
inline void soFieldText(FilterProc *p, const char *text, uint32_t length, uint32_t more) {
    slot<SoFieldTextFn>(p, kSlotFieldText)(text, length, more, p->user1, p->user2);
}
inline void soFieldTextMore(FilterProc *p, const char *text, uint32_t length, uint32_t more) {
    slot<SoFieldTextFn>(p, kSlotFieldTextMore)(text, length, more, p->user1, p->user2);
}
inline void soBeginFields(FilterProc *p) { slot<SoFieldsFn>(p, kSlotBeginFields)(p->user1, p->user2); }
inline void soEndFields(FilterProc *p) { slot<SoFieldsFn>(p, kSlotEndFields)(p->user1, p->user2); }
inline void soFieldDef(FilterProc *p, const FieldDesc *field) {
    slot<SoFieldDefFn>(p, kSlotFieldDef)(field, p->user1, p->user2);
}
inline void soSectionKind(FilterProc *p, int32_t a, int32_t b, int32_t c) {
    slot<SoSectionKindFn>(p, kSlotSectionKind)(a, b, c, p->user1, p->user2);
}
inline void soSectionSetting(FilterProc *p, int32_t a, int32_t b, int32_t c, int32_t d) {
    slot<SoSectionSettingFn>(p, kSlotSectionSetting)(a, b, c, d, p->user1, p->user2);
}

} // namespace fcdb

#endif

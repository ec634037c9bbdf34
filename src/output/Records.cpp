// The record loop: records one after another until the host's SoBreak says
// stop, single records by position, and saving and restoring positions.
#include "database/Database.h"
#include "fcdbformat/Layout.h"
#include "filter/Output.h"
#include "input/Reader.h"
#include "output/Value.h"

namespace fcdb {
namespace {

constexpr uint16_t kStop = 1;

// Where the following record's search starts.
void advanceRecordPos(FilterProc *p) {
    if (p->isVersion3)
        p->recordPos = static_cast<uint32_t>(layout::blockOffset(static_cast<int16_t>(p->recEndBlock + 1)));
    else if (p->nextRecordBlock != layout::kNoBlock)
        p->recordPos = static_cast<uint32_t>(layout::blockOffset(p->nextRecordBlock));
}

} // namespace
} // namespace fcdb

using namespace fcdb;

extern "C" {

FCDB_API int32_t VwStreamRead(HostStream *stream, FilterProc *p) {
    if (p == nullptr) return 0;
    p->stream = stream;
    for (;;) {
        int32_t answer;
        if (p->recordsDone > p->lastRecord || locateRecord(p) == kNoRecord) {
            answer = soBreak(p, BREAK_END_OF_DATA, 0);
        } else {
            outputFieldValues(p);
            advanceRecordPos(p);
            // Stand at the next record's search start (free inside the buffer);
            // the outcome is not examined: the locator seeks again.
            seekTo(p, static_cast<int32_t>(p->recordPos));
            p->recordsDone = static_cast<int16_t>(p->recordsDone + 1);
            answer = soBreak(p, BREAK_END_OF_RECORD, p->recordPos);
        }
        if ((static_cast<uint32_t>(answer) & 0xFFFFu) == kStop) return 0;   // only the low 16 bits count
    }
}

FCDB_API int32_t VwStreamReadRecord(HostStream *stream, uint32_t recordPos, FilterProc *p) {
    if (p == nullptr) return 0;
    p->stream = stream;
    p->recordPos = recordPos;
    // No record at or after the position: no values, only the end of the data.
    if (locateRecord(p) == kNoRecord) return soBreak(p, BREAK_END_OF_DATA, 0);
    outputFieldValues(p);
    return soBreak(p, BREAK_END_OF_RECORD, recordPos);
}

FCDB_API int32_t VwStreamTell(HostStream *stream, FilterProc *p) {
    if (p == nullptr) return 0;
    p->stream = stream;
    p->recordPos = tellOffset(p);
    return 0;
}

FCDB_API int32_t VwStreamSeek(HostStream *stream, FilterProc *p) {
    if (p == nullptr) return -1;
    p->stream = stream;
    return seekTo(p, static_cast<int32_t>(p->recordPos));
}

} // extern "C"

// The record locator: goes to recordPos, reads the record's first block
// header and sets the data cursor at its first data byte. In version 3 the
// search may start on a block of another kind: it then probes forward, one
// 2-byte host read per block, for the next block of kind 0x81.
#include "database/Database.h"
#include "fcdbformat/Layout.h"
#include "input/Reader.h"

namespace fcdb {

namespace {
constexpr uint16_t kProbeReadSize = 2;
// Both header words are read in sequence from the block's start.
static_assert(layout::kNextRecordAt == 2 && layout::kRunLengthAt == 2);
}

int locateRecord(FilterProc *p) {
    seekTo(p, static_cast<int32_t>(p->recordPos));
    p->curBlock = static_cast<int16_t>(static_cast<int32_t>(p->recordPos) / layout::kBlockSize);

    if (!p->isVersion3) {
        // The record's extent is its chain; any block up to the file's highest counts.
        p->readSize = kBufferSize;
        p->recEndBlock = p->lastBlock;
        p->nextBlock = static_cast<int16_t>(readWordLE(p));
        p->nextRecordBlock = static_cast<int16_t>(readWordLE(p));
        p->blockOff = layout::kRecordDataStart;
    } else {
        p->recEndBlock = 0;
        p->readSize = kProbeReadSize;
        uint32_t probe = p->recordPos;
        int k = readByte(p);
        while (k != layout::kKindRecordStart) {
            if (k == -1) {
                p->recEndBlock = p->curBlock;
                return kNoRecord;
            }
            probe += layout::kBlockSize;
            k = (seekTo(p, static_cast<int32_t>(probe)) == -1) ? -1 : readByte(p);
            p->curBlock = static_cast<int16_t>(p->curBlock + 1);
        }
        p->readSize = kBufferSize;
        skipByte(p);
        const uint16_t runLength = readWordLE(p);
        p->recEndBlock = static_cast<int16_t>(p->curBlock + runLength - 1);
        p->blockOff = layout::kRecordDataStart;
    }
    return p->curBlock <= p->recEndBlock ? kRecordFound : kNoRecord;
}

} // namespace fcdb

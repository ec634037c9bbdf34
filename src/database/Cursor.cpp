#include "database/Cursor.h"

namespace fcdb {

int nextDataBlockByte(FilterProc *p) {
    if (p->isVersion3) {
        // The blocks of a run follow each other: the reader already stands at
        // the start of the next one. Pass over its kind byte and byte 1.
        p->curBlock = static_cast<int16_t>(p->curBlock + 1);
        skipByte(p);
        skipByte(p);
    } else {
        // Follow the chain. After the chain's last block this is block 0xFFFF
        // (offset -128); the consumers' own counts end such walks.
        p->curBlock = p->nextBlock;
        seekTo(p, layout::blockOffset(p->nextBlock));
        p->nextBlock = static_cast<int16_t>(readWordLE(p));
    }
    const int b = readByte(p);
    p->blockOff = layout::kBlockDataStart + 1;
    return b & 0xFF;
}

int RunCursor::syncAndStep(FilterProc *p, const uint8_t *next, int taken) {
    syncFields(p, next, taken);
    return nextDataByte(p);
}

} // namespace fcdb

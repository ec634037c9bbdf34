// The data cursor: hands out the data bytes of a form, field-definition area
// or record one after another, stepping across 128-byte blocks: along the
// chain's links in version 2, to the next block of the run in version 3.
//
// Invariant between calls: the reader stands at byte blockOff of curBlock.
#ifndef FCDB_DATABASE_CURSOR_H
#define FCDB_DATABASE_CURSOR_H

#include "database/Layout.h"
#include "input/Reader.h"

namespace fcdb {

// Steps to the object's next block and returns its byte 2.
int nextDataBlockByte(FilterProc *p);

// The next data byte, 0..255; a byte the host cannot give comes back as 0xFF.
[[gnu::always_inline]] inline int nextDataByte(FilterProc *p) {
    if (static_cast<int16_t>(p->blockOff) % layout::kBlockSize != 0) [[likely]] {
        const int b = readByte(p);
        p->blockOff = static_cast<uint16_t>(p->blockOff + 1);
        return b & 0xFF;
    }
    return nextDataBlockByte(p);
}

// A big-endian length in front of a record entry (and a form or definition
// item), taken as a signed 16-bit number: 0x8000..0xFFFF are negative.
// A version 2 length that reaches beyond the chain's last block is no length
// (-1): its high byte may be the block's padding and its low byte the 0xFF
// of no data, which together would announce 255 units that were never stored.
inline int16_t nextDataLengthBE(FilterProc *p) {
    const int high = nextDataByte(p);
    const int low = nextDataByte(p);
    if (!p->isVersion3 && p->curBlock == layout::kNoBlock) return -1;
    return static_cast<int16_t>(static_cast<uint16_t>((high << 8) | low));
}

} // namespace fcdb

#endif

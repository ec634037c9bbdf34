// The buffered reader: every byte the filter takes from the file passes
// through the 512-byte buffer of the FilterProc, which sits over the host's
// HostIo (read = slot 1, seek = slot 3).
//
// readByte is the parser's innermost step. While the buffer holds data it is a
// decrement, a sign test, a load and a pointer increment, expanded in place
// at each read site; only an exhausted buffer calls refill().
#ifndef FCDB_INPUT_READER_H
#define FCDB_INPUT_READER_H

#include "filter/FilterProc.h"

namespace fcdb {

// Fetches the next readSize bytes (or fails with -1). Called by readByte only.
int refill(FilterProc *p);

// Positions the reader at a signed 32-bit file offset: free inside the
// buffer, else the buffer is emptied and the host seeks. 0, or -1 when the
// host refuses the seek.
int seekTo(FilterProc *p, int32_t offset);

// The next byte 0..255, or -1 when the host gives no more.
[[gnu::always_inline]] inline int readByte(FilterProc *p) {
    p->bufLeft = static_cast<int16_t>(p->bufLeft - 1);
    if (p->bufLeft < 0) [[unlikely]]
        return refill(p);
    return *p->bufNext++;
}

[[gnu::always_inline]] inline void skipByte(FilterProc *p) {
    p->bufLeft = static_cast<int16_t>(p->bufLeft - 1);
    if (p->bufLeft < 0) [[unlikely]] {
        refill(p);
        return;
    }
    ++p->bufNext;
}

// Little-endian word; a byte the reader cannot deliver counts as 0xFF, so
// reading past the end gives 0xFFFF, the "no block" number.
inline uint16_t readWordLE(FilterProc *p) {
    const int low = readByte(p);
    const int high = readByte(p);
    return static_cast<uint16_t>((static_cast<unsigned>(high) << 8) | (static_cast<unsigned>(low) & 0xFFu));
}

// File offset of the byte the next readByte hands out. After a failed refill
// bufLeft is negative and bufLen 0: the next readByte asks the host again at
// bufStart, however many reads failed before it.
inline uint32_t tellOffset(const FilterProc *p) {
    const int32_t left = p->bufLeft < 0 ? 0 : p->bufLeft;
    return p->bufStart + static_cast<uint32_t>(static_cast<int32_t>(p->bufLen) - left);
}

} // namespace fcdb

#endif

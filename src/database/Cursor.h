// The data cursor: hands out the data bytes of a form, field-definition area
// or record one after another, stepping across 128-byte blocks: along the
// chain's links in version 2, to the next block of the run in version 3.
//
// Invariant between calls: the reader stands at byte blockOff of curBlock.
#ifndef FCDB_DATABASE_CURSOR_H
#define FCDB_DATABASE_CURSOR_H

#include "fcdbformat/Layout.h"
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
// `next` hands out the data bytes (nextDataByte, or a RunCursor's next).
template <typename NextByte>
[[gnu::always_inline]] inline int16_t dataLengthBE(const FilterProc *p, NextByte &&next) {
    const int high = next();
    const int low = next();
    if (!p->isVersion3 && p->curBlock == layout::kNoBlock) return -1;
    return static_cast<int16_t>(static_cast<uint16_t>((high << 8) | low));
}

inline int16_t nextDataLengthBE(FilterProc *p) {
    return dataLengthBE(p, [p] { return nextDataByte(p); });
}

// The data cursor of one long walk (a record's values) held in registers.
// The bytes that lie both in the reader's buffer and in the current block
// are handed out with one compare, one load and one increment; at the end of
// either, the reader and cursor fields are brought up to date and
// nextDataByte takes the step (a refill or the next block), so every host
// read and seek happens exactly as with nextDataByte alone.
//
// The bytes in hand (from at(), inHand() of them) may also be taken many at
// once: take(n) hands out n of them as n calls of next() would.
//
// While a RunCursor is in use the FilterProc's bufNext, bufLeft and blockOff
// lag behind: sync() before anything else reads them, load() after anything
// that may have moved them. The value output syncs once per record, before
// the record break: while the host takes a value no entry point may be
// called on the FilterProc, and the host's reads and seeks come only through
// a step, which syncs first.
class RunCursor {
public:
    explicit RunCursor(FilterProc *p) : p_(p) { load(); }
    RunCursor(const RunCursor &) = delete;
    RunCursor &operator=(const RunCursor &) = delete;

    [[gnu::always_inline]] int next() {
        if (next_ != end_) [[likely]]
            return *next_++;
        const int b = syncAndStep(p_, next_, static_cast<int>(next_ - start_));
        load();
        return b;
    }

    const uint8_t *at() const { return next_; }
    size_t inHand() const { return static_cast<size_t>(end_ - next_); }
    void take(size_t n) { next_ += n; }
    // The end of the reader's buffer: a wide load may read up to there, the
    // stale bytes behind those in hand included.
    const uint8_t *loadEnd() const { return p_->buffer + kBufferSize; }

    void sync() {
        syncFields(p_, next_, static_cast<int>(next_ - start_));
        start_ = next_;
    }

    void load() {
        next_ = start_ = p_->bufNext;
        const int inBuffer = p_->bufLeft > 0 ? p_->bufLeft : 0;
        // Bytes before blockOff reaches the next multiple of 128, where the
        // cursor steps to the next block.
        const int inBlock = static_cast<int>((0u - p_->blockOff) & (layout::kBlockSize - 1));
        end_ = next_ + (inBuffer < inBlock ? inBuffer : inBlock);
    }

private:
    // The fields after `taken` bytes, the last one just before `next`.
    static void syncFields(FilterProc *p, const uint8_t *next, int taken) {
        p->bufNext = const_cast<uint8_t *>(next);
        p->bufLeft = static_cast<int16_t>(p->bufLeft - taken);
        p->blockOff = static_cast<uint16_t>(p->blockOff + taken);
    }
    // syncFields, then nextDataByte. Out of line: the RunCursor itself never
    // leaves the registers.
    static int syncAndStep(FilterProc *p, const uint8_t *next, int taken);

    FilterProc *p_;
    const uint8_t *next_;
    const uint8_t *start_;
    const uint8_t *end_;
};

} // namespace fcdb

#endif

// Field display widths: from the width marks of a version 3
// field-definition area ("W25" in a field's item), or else from the measure
// of each field's text in the first record. A width no source settles stays 10.
#include "database/CodedText.h"
#include "database/Database.h"

namespace fcdb {

namespace {

constexpr int kWidthFields = 256;
constexpr int kMaxWidth = 250;
constexpr int kDefaultWidth = 10;

// One field-definition item: a 'W' or 'w', then up to three digits anywhere
// later in the item. 0 when the item names no width.
int definitionWidth(FilterProc *p, int16_t units) {
    bool letter = false;
    int digits = 0;
    int number = 0;
    while (units > 0) {
        const int ch = nextCodedChar(p, units).ch;
        if (!letter) {
            letter = (ch == 'W' || ch == 'w');
        } else if (ch >= '0' && ch <= '9' && digits < 3) {
            number = number * 10 + (ch - '0');
            ++digits;
        }
    }
    return (letter && digits > 0) ? number : 0;
}

void definitionScan(FilterProc *p) {
    p->curBlock = p->fieldDefBlock;
    p->blockOff = layout::kFieldDefDataStart;
    seekTo(p, layout::blockOffset(p->fieldDefBlock) + layout::kFieldDefDataStart);
    // No run was found where the header says (fieldDefEndBlock 0): nothing
    // to read, also when the header names block 0, the header's own block.
    if (p->lastField < 0 || p->fieldDefEndBlock == 0) return;
    for (int32_t i = 0; i <= p->lastField; ++i) {
        // The cursor steps to a block when it takes that block's first byte:
        // after byte 127 the next item starts in the block after curBlock.
        // Items that use the area up to its last byte leave no item to read.
        const bool blockUsedUp = static_cast<int16_t>(p->blockOff) % layout::kBlockSize == 0;
        const int32_t nextItemBlock = p->curBlock + (blockUsedUp ? 1 : 0);
        if (i >= kWidthFields || nextItemBlock > p->fieldDefEndBlock) return;
        // An item's two header bytes are one big-endian length, as in front of
        // a record entry; the program writes items of more than 255 units.
        const int16_t units = nextDataLengthBE(p);
        if (units <= 0) continue;
        const int w = definitionWidth(p, units);
        if (w >= 1 && w <= kMaxWidth) p->width[i] = static_cast<uint8_t>(w);
    }
}

// The measure of one entry: 2 + the characters from the first to the last one
// above 32, blanks between them included.
int measureEntry(FilterProc *p, int16_t units) {
    int c = 2;
    bool atStart = true;
    int trailingMark = 0;   // 0 = none; a real mark is always >= 3
    while (units > 0) {
        const CodedChar cc = nextCodedChar(p, units);
        if (static_cast<unsigned>(cc.ch) > 32u) {
            atStart = false;
            trailingMark = 0;
            ++c;
        } else if (cc.ch == 32 || cc.isPlainLineEnd()) {
            if (atStart) continue;
            if (trailingMark == 0) trailingMark = c;
            ++c;
        }
    }
    return trailingMark != 0 ? trailingMark : c;
}

void firstRecordScan(FilterProc *p) {
    p->curBlock = p->firstRecordBlock;
    seekTo(p, layout::blockOffset(p->firstRecordBlock));
    p->nextBlock = static_cast<int16_t>(readWordLE(p));
    skipByte(p);
    skipByte(p);
    p->blockOff = layout::kRecordDataStart;

    int16_t length = nextDataLengthBE(p);
    for (int32_t i = 0;; ++i) {
        if (p->isVersion3) {
            if (i > p->lastField || i >= kWidthFields) return;
        } else {
            // Version 2 stores no field count: the fields are the entries
            // before the first empty one. The count stops at the 16-bit limit.
            if (length < 1 || p->lastField == INT16_MAX) return;
            p->lastField = static_cast<int16_t>(p->lastField + 1);
        }
        if (length >= 1) {
            const int m = measureEntry(p, length);
            if (m > kDefaultWidth && i < kWidthFields)
                p->width[i] = static_cast<uint8_t>(m > kMaxWidth ? kMaxWidth : m);
        }
        length = nextDataLengthBE(p);
    }
}

} // namespace

void computeFieldWidths(FilterProc *p) {
    p->readSize = kBufferSize;
    if (p->fieldDefBlock != layout::kNoBlock)
        definitionScan(p);
    else if (p->firstRecordBlock != layout::kNoBlock)
        firstRecordScan(p);
}

} // namespace fcdb

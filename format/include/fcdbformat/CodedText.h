// Coded text: the character coding inside form items, field-definition items
// and record entries. Each character costs units of the count that frames its
// item or entry:
//   b < 0x80, not 13     the character b                        1 unit
//   13                   line end (version 3 counts it twice)   1 or 2
//   b >= 0x80, a         b with attribute byte a                2
//     a & 0x40: e        one extra byte                         1 more
// Attribute bit 0x08 keeps b as stored; without it the character is b & 0x7F.
#ifndef FCDBFORMAT_CODEDTEXT_H
#define FCDBFORMAT_CODEDTEXT_H

#include "fcdbformat/Layout.h"

#include <cstdint>

namespace fcdb::format {

struct CodedChar {
    int ch;            // the character after the attribute rule (0..255)
    int stored;        // the byte as stored (b)
    int attr;          // attribute byte, or -1 for a plain character
    int extra;         // extra byte, or -1 when there is none
    bool isPlainLineEnd() const { return attr < 0 && stored == layout::kLineEnd; }
    bool isAttributed() const { return attr >= 0; }
};

// Reads the rest of the character whose first byte is `first` from `next`
// (any source of the object's data bytes: the filter's data cursor, or the
// repair's bytes of one object) and takes its units, the first byte's
// included, off `units`. A character is always read whole, so `units` can
// end below 0.
template <typename NextByte>
[[gnu::always_inline]] inline CodedChar codedCharAfter(int first, NextByte &&next, bool version3, int16_t &units) {
    CodedChar c;
    c.stored = first;
    units = static_cast<int16_t>(units - 1);
    c.extra = -1;
    if (c.stored < layout::kAttributedFrom) [[likely]] {
        c.ch = c.stored;
        c.attr = -1;
        if (c.stored == layout::kLineEnd && version3) units = static_cast<int16_t>(units - 1);
        return c;
    }
    c.attr = next();
    units = static_cast<int16_t>(units - 1);
    c.ch = (c.attr & layout::kAttrAsStored) ? c.stored : (c.stored & layout::kCharBits);
    if (c.attr & layout::kAttrExtraByte) {
        c.extra = next();
        units = static_cast<int16_t>(units - 1);
    }
    return c;
}

} // namespace fcdb::format

#endif

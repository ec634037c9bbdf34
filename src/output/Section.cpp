// The field-name section: two fixed announcements, then one FieldDesc per
// field. Field names stand in the form as marked characters (attribute bit
// 0x10); each field takes its name from the next item that has one.
#include "database/CodedText.h"
#include "filter/Output.h"
#include "filter/StackGuard.h"

#include <cstring>

namespace fcdb {
namespace {

constexpr int kNameMax = 39;
constexpr uint32_t kFieldDescSize = sizeof(FieldDesc);
constexpr uint32_t kFieldKind = 12;
constexpr uint32_t kFieldFlags = 1;
constexpr int kColon = ':';
constexpr int kSpaceChar = ' ';

// A form character as the section reads it: 0x80 without bit 0x08 is a space.
struct FormChar {
    int ch;
    bool link;     // attribute 0x40 with bit 0x01 in the extra byte
    bool marked;   // attribute 0x10, and not a link mark
    bool plainSpace;
};

FormChar nextFormChar(FilterProc *p, int16_t &units) {
    const CodedChar c = nextCodedChar(p, units);
    FormChar f{c.ch, false, false, !c.isAttributed() && c.stored == kSpaceChar};
    if (c.isAttributed()) {
        if (!(c.attr & layout::kAttrAsStored) && c.stored == layout::kAttributedFrom) f.ch = kSpaceChar;
        f.link = (c.attr & layout::kAttrExtraByte) && (c.extra & layout::kExtraLinkMark);
        f.marked = (c.attr & layout::kAttrMarked) && !f.link;
    }
    return f;
}

struct FormWalk {
    FilterProc *p;
    int16_t units = 0;   // units remaining in the current item, carried across fields

    bool pastFormEnd() const {
        return p->curBlock > p->formEndBlock || (!p->isVersion3 && p->curBlock == layout::kNoBlock);
    }

    // The skip phase: the field's first marked character, from the next item
    // on. A link mark lets the search go on into the following items; without
    // one it stays within one item. False when no marked character was found
    // (the name is then empty).
    //
    // The end of the form is looked for before an item's header and before
    // each further character, not between a header and the item's first
    // character: a header read at the form's very end still has that
    // character read, wherever the cursor has stepped to; the next test of
    // the form's end then leaves the field's name empty.
    bool findNameStart(FormChar &c) {
        bool mayOpen = true;
        for (;;) {
            if (units <= 0 && !mayOpen) return false;
            if (pastFormEnd()) return false;
            if (units <= 0) {
                // An item's two header bytes are one big-endian length, as in
                // front of a record entry. An empty item yields no character.
                units = nextDataLengthBE(p);
                mayOpen = false;
                if (units <= 0) continue;
            }
            c = nextFormChar(p, units);
            if (c.link) {
                mayOpen = true;
                continue;
            }
            if (c.marked) return units >= 0;
        }
    }

    // The name phase: marked characters and plain spaces, to the item's end.
    // A colon or control character is not stored; trailing spaces are cut.
    int readName(FormChar c, char *name) {
        int n = 0;
        int trailingAt = -1;
        for (;;) {
            if (pastFormEnd()) break;
            bool store = true;
            if (c.ch == kSpaceChar) {
                if (trailingAt < 0) trailingAt = n;
            } else {
                trailingAt = -1;
                store = !(c.ch < kSpaceChar || c.ch == kColon);
            }
            if (store && n < kNameMax) name[n++] = static_cast<char>(c.ch);

            do {
                if (units <= 0) {
                    units = -1;
                    return trailingAt >= 0 ? trailingAt : n;
                }
                c = nextFormChar(p, units);
            } while (!c.plainSpace && !c.marked);
            if (units < 0) break;
        }
        return trailingAt >= 0 ? trailingAt : n;
    }
};

} // namespace
} // namespace fcdb

using namespace fcdb;

extern "C" FCDB_API int32_t VwStreamSection(HostStream *stream, FilterProc *p) {
    if (p == nullptr) return 0;
    [[maybe_unused]] StackGuard guard;
    p->stream = stream;
    soSectionKind(p, 2, 0, 0);
    soSectionSetting(p, 84, 2415020, 1, 0);   // 2415020: Julian day of 31 December 1899

    const int32_t formAt = layout::blockOffset(p->formBlock);
    p->curBlock = p->formBlock;
    seekTo(p, formAt);
    p->readSize = kBufferSize;
    p->nextBlock = static_cast<int16_t>(readWordLE(p));
    seekTo(p, formAt + layout::kFormDataStart);
    p->blockOff = layout::kFormDataStart;

    soBeginFields(p);
    FieldDesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.size = kFieldDescSize;

    // A database without fields gets no description at all. The index is
    // wider than 16 bits: with lastField 32767 a 16-bit one would wrap.
    FormWalk walk{p};
    for (int32_t i = 0; i <= p->lastField; ++i) {
        FormChar first{};
        int length = 0;
        if (walk.findNameStart(first)) length = walk.readName(first, desc.name);
        desc.name[length] = '\0';
        desc.displayWidth = i < 256 ? p->width[i] : p->defaultWidth;
        desc.kind = kFieldKind;
        desc.flags = kFieldFlags;
        soFieldDef(p, &desc);
    }
    soEndFields(p);
    seekTo(p, static_cast<int32_t>(p->recordPos));
    return 0;
}

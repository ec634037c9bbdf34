// The form: its blocks in the file, the walk of its items field by field,
// and the type the user assigned to each field. Each field takes the next
// item, and the items a link mark leads on to, until one holds a name (a
// marked character other than a link mark); the zero lengths after the last
// item are none.
//
// The type is one more marked character at the end of the field's name:
// 0x81 text, 0x82 numeric, 0x83 date, 0x84 time, 0x85 yes/no, with attribute
// 0x90, so that it decodes as the character 1 to 5 (which the filter leaves
// out of the name). A field without one has no declared type.
#ifndef FCDBFORMAT_FORM_H
#define FCDBFORMAT_FORM_H

#include "fcdbformat/CodedText.h"
#include "fcdbformat/Layout.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace fcdb::format {

// Walks the form's items from `next` (the form's data bytes, -1 past the
// last) and shows each character to `visit(field, c)`, `field` counted from
// 0. Returns the fields the form names.
template <typename NextByte, typename Visit>
int32_t walkFormFields(NextByte &&next, bool version3, Visit &&visit) {
    int32_t fields = 0;
    bool linked = false;   // the last item ended in a link: the field goes on into this one
    for (;;) {
        const int high = next();
        const int low = high < 0 ? -1 : next();
        if (low < 0) return fields;
        // An item: its length in units (big-endian), then its characters.
        auto units = static_cast<int16_t>(static_cast<uint16_t>((high << 8) | low));
        if (units <= 0) continue;
        if (!linked) ++fields;
        bool named = false, link = false;
        while (units > 0) {
            const int first = next();
            if (first < 0) break;
            const CodedChar c = codedCharAfter(
                first, [&] { const int b = next(); return b < 0 ? 0 : b; }, version3, units);
            const bool isLink = c.isAttributed() && (c.attr & layout::kAttrExtraByte) && c.extra >= 0 &&
                                (c.extra & layout::kExtraLinkMark);
            if (isLink && !named) link = true;
            if (c.isAttributed() && (c.attr & layout::kAttrMarked) && !isLink) named = true;
            visit(fields - 1, c);
        }
        linked = link && !named;
    }
}

// The blocks of the form of a version 3 or version 2 database, in order:
// version 3 the run the header's word 0 names (kind 0x82, its length in its
// first block), version 2 the chain from that word. Bounded by the file's
// blocks; empty when the header names no form there.
std::vector<int32_t> formBlocks(std::span<const uint8_t> file);

enum class DeclaredType : uint8_t { None, Text, Numeric, Date, Time, YesNo };

// "none", "text", "numeric", "date", "time", "yesno".
std::string_view declaredTypeName(DeclaredType type);

// The type each field of the database's form was declared as, in the order
// of the fields (None where its name carries no mark); empty for a file that
// is not a database, or whose form is not where its header says.
std::vector<DeclaredType> declaredTypes(std::span<const uint8_t> file);

} // namespace fcdb::format

#endif

// What the filter trusts that the blocks must bear out: the header's field
// count (version 3) against the fields its form names, and every record's
// entries within its own blocks. The filter reads as many entries as the
// header counts wherever they lead, so a damaged count would hand over other
// records' bytes, or the form's, as values.
#include "Blocks.h"

#include "fcdbformat/CodedText.h"

namespace fcdb::host {

using namespace repair;

namespace repair {

int32_t formFields(DataBytes form, bool version3) {
    int32_t fields = 0;
    bool linked = false;   // the last item ended in a link: the field goes on into this one
    for (;;) {
        const int high = form.next();
        const int low = high < 0 ? -1 : form.next();
        if (low < 0) return fields;
        // An item: its length in units (big-endian), then its characters.
        // Each field takes the next item, and the items a link mark leads
        // on to, until one holds a name; the zeros after the last are none.
        auto units = static_cast<int16_t>(static_cast<uint16_t>((high << 8) | low));
        if (units <= 0) continue;
        bool named = false, link = false;
        while (units > 0) {
            const int first = form.next();
            if (first < 0) break;
            const format::CodedChar c = format::codedCharAfter(
                first, [&] { return std::max(form.next(), 0); }, version3, units);
            const bool isLink = c.isAttributed() && (c.attr & layout::kAttrExtraByte) && c.extra >= 0 &&
                                (c.extra & layout::kExtraLinkMark);
            if (isLink && !named) link = true;
            if (c.isAttributed() && (c.attr & layout::kAttrMarked) && !isLink) named = true;
        }
        if (!linked) ++fields;
        linked = link && !named;
    }
}

} // namespace repair

std::string checkTrust(std::span<const uint8_t> bytes) {
    const int version = databaseLayout(bytes);
    if (version == 0) return {};
    const BlockFile file(bytes);
    SalvageReport report;
    const Plan plan = version == 3 ? analyseVersion3(file, report) : analyseVersion2(file, report);
    if (version == 3 && report.fieldsInForm >= 0) {
        const uint32_t counted = file.headerWord(layout::kHdrFieldCount);
        if (counted != static_cast<uint32_t>(report.fieldsInForm))
            return "the header counts " + std::to_string(counted) + (counted == 1 ? " field" : " fields") +
                   ", the form has " + std::to_string(report.fieldsInForm);
    }
    for (const LostRecord &l : report.lost)
        if (l.why == Loss::Values)
            return "the values of record " + std::to_string(l.number) + " reach past its own blocks (" +
                   describeBlocks(l.blocks) + ")";
    return {};
}

} // namespace fcdb::host

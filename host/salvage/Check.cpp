// What the filter trusts that the blocks must bear out: the header's field
// count (version 3) against the fields its form names, and every record's
// entries within its own blocks. The filter reads as many entries as the
// header counts wherever they lead, so a damaged count would hand over other
// records' bytes, or the form's, as values.
#include "Blocks.h"

#include "fcdbformat/Form.h"

namespace fcdb::host {

using namespace repair;

namespace repair {

int32_t formFields(DataBytes form, bool version3) {
    return format::walkFormFields([&] { return form.next(); }, version3, [](int32_t, const format::CodedChar &) {});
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

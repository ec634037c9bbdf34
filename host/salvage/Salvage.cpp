// The repair's entry: the signature, the layout's analysis and image, and
// the report in words.
#include "Blocks.h"

#include "fcdbformat/FileKind.h"

#include <algorithm>

namespace fcdb::host {

using namespace repair;

int databaseLayout(std::span<const uint8_t> file) {
    return format::databaseVersion(format::identify(file).kind);
}

Salvaged salvage(std::span<const uint8_t> bytes) {
    Salvaged out;
    SalvageReport &report = out.report;
    report.layout = databaseLayout(bytes);
    if (report.layout == 0) {
        report.unreadable = "it has no First Choice signature, so it may not be a database at all";
        return out;
    }
    const BlockFile file(bytes);
    report.recordsInHeader = file.headerWord(layout::kHdrRecordCount);
    if (const size_t part = bytes.size() % layout::kBlockSize; part != 0 && file.blocks() < layout::kReachableBlocks)
        report.warnings.push_back("the file's last " + std::to_string(part) + " bytes are not a whole block: they are left out");

    Plan plan = report.layout == 3 ? analyseVersion3(file, report) : analyseVersion2(file, report);
    if (report.recordsInHeader < report.recordsFound)
        report.warnings.push_back("the header counts " + std::to_string(report.recordsInHeader) + " records; the blocks hold " +
                                  std::to_string(report.recordsFound));
    report.fields = plan.fields;
    if (!plan.records.empty()) out.image = report.layout == 3 ? writeVersion3(file, plan, report) : writeVersion2(file, plan, report);
    std::sort(report.lost.begin(), report.lost.end(),
              [](const LostRecord &a, const LostRecord &b) { return a.number < b.number; });
    return out;
}

std::string describeLoss(Loss why) {
    switch (why) {
    case Loss::PastEnd: return "cut off by the end of the file";
    case Loss::WrongKind: return "damaged (a block of the run has another kind)";
    case Loss::IntoNextRun: return "damaged (the run length reaches into the next run)";
    case Loss::NoLength: return "damaged (the run length is 0)";
    case Loss::LinkOutside: return "damaged (a link points outside the file)";
    case Loss::LinkBack: return "damaged (a link points back into the chain)";
    case Loss::Shared: return "damaged (a block is also in another chain)";
    case Loss::LinkedTwice: return "damaged (another block links to one of its blocks as well)";
    case Loss::Values: return "damaged (the values do not fit the blocks)";
    case Loss::AtNamedBlock: return "damaged (the header names the block for the form or the field definitions)";
    case Loss::NoRoom: return "left out (no room for the rebuilt form)";
    }
    return "damaged";
}

const char *lossCode(Loss why) {
    switch (why) {
    case Loss::PastEnd: return "past-end";
    case Loss::WrongKind: return "wrong-kind";
    case Loss::IntoNextRun: return "into-next-run";
    case Loss::NoLength: return "no-length";
    case Loss::LinkOutside: return "link-outside";
    case Loss::LinkBack: return "link-back";
    case Loss::Shared: return "shared-block";
    case Loss::LinkedTwice: return "linked-twice";
    case Loss::Values: return "values";
    case Loss::AtNamedBlock: return "at-named-block";
    case Loss::NoRoom: return "no-room";
    }
    return "damaged";
}

namespace {

// "record 3", "records 17 and 18", "records 4 to 9".
std::string recordWords(uint32_t first, uint32_t last) {
    if (first == last) return "record " + std::to_string(first);
    return "records " + std::to_string(first) + (last == first + 1 ? " and " : " to ") + std::to_string(last);
}

// Runs of consecutive records lost for the same reason, one phrase each.
std::string describeLost(const std::vector<LostRecord> &lost) {
    std::string text;
    for (size_t i = 0; i < lost.size();) {
        size_t j = i;
        std::vector<int32_t> blocks = lost[i].blocks;
        while (j + 1 < lost.size() && lost[j + 1].number == lost[j].number + 1 && lost[j + 1].why == lost[i].why) {
            ++j;
            blocks.insert(blocks.end(), lost[j].blocks.begin(), lost[j].blocks.end());
        }
        text += "; " + recordWords(lost[i].number, lost[j].number) + " lost: " + describeBlocks(blocks) + " " +
                describeLoss(lost[i].why);
        i = j + 1;
    }
    return text;
}

} // namespace

std::string describeSalvage(const SalvageReport &r) {
    if (r.layout == 0) return "nothing could be salvaged: " + r.unreadable;
    std::string text = r.kept.empty() ? "nothing could be salvaged: no record is intact"
                                      : "salvaged " + std::to_string(r.kept.size()) + " of " + std::to_string(r.total()) +
                                            (r.total() == 1 ? " record" : " records");
    text += describeLost(r.lost);
    if (r.recordsInHeader > r.recordsFound) {
        const uint32_t missing = r.recordsInHeader - r.recordsFound;
        text += "; " + std::to_string(missing) + (missing == 1 ? " record" : " records") + " counted in the header " +
                (missing == 1 ? "was" : "were") + " not found";
    }
    return text;
}

} // namespace fcdb::host

// Version 3: runs of blocks, each marked by its kind byte. Every run start
// from block 8 on is followed as far as its run length and the kinds of its
// further blocks agree; a run that does not hold together is left out, and
// the search goes on at the block after its start, so that the runs after it
// are still found.
#include "Blocks.h"

namespace fcdb::host::repair {
namespace {

bool isRunStart(uint8_t kind) {
    return kind == layout::kKindRecordStart || kind == layout::kKindFormStart || kind == layout::kKindFieldDefStart;
}

// A run start met by the search, and its blocks as far as they hold together.
struct Run {
    int32_t first = 0;
    uint8_t type = 0;
    std::vector<int32_t> blocks;
    bool whole = true;
    Loss fault = Loss::Values;
};

Run followRun(const BlockFile &file, int32_t b) {
    Run run{b, static_cast<uint8_t>(file.kind(b) - layout::kRunStart), {b}};
    const int32_t length = file.word(b, layout::kRunLengthAt);
    auto fail = [&](Loss why) {
        run.whole = false;
        run.fault = why;
    };
    if (length == 0) fail(Loss::NoLength);
    for (int32_t m = b + 1; run.whole && m < b + length; ++m) {
        if (m >= file.blocks()) {
            fail(Loss::PastEnd);
        } else if (file.kind(m) != run.type) {
            // A run start is the next run's; any other kind is this run's own block, damaged.
            if (!isRunStart(file.kind(m))) run.blocks.push_back(m);
            fail(isRunStart(file.kind(m)) ? Loss::IntoNextRun : Loss::WrongKind);
        } else {
            run.blocks.push_back(m);
        }
    }
    return run;
}

std::vector<Run> findRuns(const BlockFile &file) {
    std::vector<Run> runs;
    for (int32_t b = layout::kFirstDataBlockV3; b < file.blocks();) {
        if (!isRunStart(file.kind(b))) {
            ++b;
            continue;
        }
        runs.push_back(followRun(file, b));
        b = runs.back().whole ? b + static_cast<int32_t>(runs.back().blocks.size()) : b + 1;
    }
    return runs;
}

// The form or the field definitions: the run the header names, or else the
// only whole run of its type (the blocks win over the header word). A
// damaged run where the header points is not replaced by another.
struct Choice {
    const Run *run = nullptr;
    const Run *damaged = nullptr;
};

Choice choose(const std::vector<Run> &runs, uint8_t type, int16_t named) {
    Choice c;
    const Run *only = nullptr;
    int whole = 0;
    for (const Run &r : runs) {
        if (r.type != type) continue;
        if (r.first == named) {
            (r.whole ? c.run : c.damaged) = &r;
            return c;
        }
        if (r.whole) {
            only = &r;
            ++whole;
        }
    }
    if (whole == 1) c.run = only;
    return c;
}

// The form: the run the header names, or the only whole one; else rebuilt.
// True when it was found.
bool planForm(const std::vector<Run> &runs, int16_t named, Plan &plan, SalvageReport &report) {
    const Choice form = choose(runs, layout::kTypeForm, named);
    if (form.run != nullptr) {
        plan.form = form.run->blocks;
        if (form.run->first != named)
            report.warnings.push_back("the header names " + describeBlockNumber(named) + " for the form; it was found at " +
                                      describeBlockNumber(static_cast<int16_t>(form.run->first)));
        return true;
    }
    report.formRebuilt = true;
    const std::string names = describeRebuiltNames(plan.fields);
    report.warnings.push_back(form.damaged != nullptr ? "the form (" + describeBlocks(form.damaged->blocks) + ") is " +
                                                            describeLoss(form.damaged->fault) + ": " + names
                                                      : "no form was found: " + names);
    return false;
}

// The field definitions likewise; else none, and the filter measures the
// widths in the first record. True when they were found.
bool planFieldDefs(const std::vector<Run> &runs, int16_t named, Plan &plan, SalvageReport &report) {
    const Choice defs = choose(runs, layout::kTypeFieldDef, named);
    const std::string measured = "display widths are measured from the first record";
    if (defs.run != nullptr) {
        plan.fieldDefs = defs.run->blocks;
        if (defs.run->first != named)
            report.warnings.push_back("the header names " + describeBlockNumber(named) + " for the field definitions; "
                                      "they were found at " + describeBlockNumber(static_cast<int16_t>(defs.run->first)));
        return true;
    }
    if (defs.damaged != nullptr)
        report.warnings.push_back("the field definitions (" + describeBlocks(defs.damaged->blocks) + ") are " +
                                  describeLoss(defs.damaged->fault) + ": " + measured);
    else if (named != layout::kNoBlock)
        report.warnings.push_back("the field definitions the header names at " + describeBlockNumber(named) +
                                  " were not found: " + measured);
    return false;
}

} // namespace

Plan analyseVersion3(const BlockFile &file, SalvageReport &report) {
    Plan plan;
    const std::vector<Run> runs = findRuns(file);
    const auto namedForm = static_cast<int16_t>(file.headerWord(layout::kHdrFormBlock));
    const auto namedDefs = static_cast<int16_t>(file.headerWord(layout::kHdrFieldDefBlock));
    const auto namedLast = static_cast<int16_t>(file.headerWord(layout::kHdrBlockWord));
    plan.fields = file.headerWord(layout::kHdrFieldCount);
    const bool formFound = planForm(runs, namedForm, plan, report);
    const bool defsFound = planFieldDefs(runs, namedDefs, plan, report);
    // Where the header puts an object that was not found, a record start may
    // be that object's first block with its kind damaged.
    auto atNamed = [&](const Run &r) {
        return (!formFound && r.first == namedForm) || (!defsFound && r.first == namedDefs);
    };
    auto fits = [&](const Run &r, uint32_t fields) {
        return r.whole && !atNamed(r) &&
               checkEntries(DataBytes(file, r.blocks, layout::kRecordDataStart), true, static_cast<int32_t>(fields))
                   .fits;
    };
    // A header word that disagrees with the form's names: one of the two is
    // damaged. The records are read with the count under which more of them
    // are whole entries and then padding alone; where as many are, the
    // smaller count (the larger one only reads padding as empty values).
    if (formFound) {
        report.fieldsInForm = formFields(DataBytes(file, plan.form, layout::kFormDataStart), true);
        const auto named = static_cast<uint32_t>(report.fieldsInForm);
        if (named != plan.fields) {
            auto exactly = [&](const Run &r, uint32_t fields) {
                if (!r.whole || atNamed(r)) return false;
                const EntryCheck c = checkEntries(DataBytes(file, r.blocks, layout::kRecordDataStart), true,
                                                  static_cast<int32_t>(fields));
                return c.fits && c.padded;
            };
            size_t byHeader = 0, byForm = 0;
            for (const Run &r : runs) {
                if (r.type != layout::kTypeRecord) continue;
                byHeader += exactly(r, plan.fields);
                byForm += exactly(r, named);
            }
            const bool form = byForm > byHeader || (byForm == byHeader && named < plan.fields);
            report.warnings.push_back("the header counts " + std::to_string(plan.fields) + " fields, the form has " +
                                      std::to_string(named) + (form ? ": the form's are read" : ": the header's are read"));
            if (form) plan.fields = named;
        }
    }

    uint32_t number = 0;
    for (const Run &r : runs) {
        if (r.type != layout::kTypeRecord) continue;
        ++number;
        Loss why = r.fault;
        if (r.whole && atNamed(r)) why = Loss::AtNamedBlock;
        const bool kept = fits(r, plan.fields);
        if (kept) {
            plan.records.push_back({number, r.blocks});
            report.kept.push_back(r.first);
        } else {
            report.lost.push_back({number, r.blocks, why});
        }
    }
    report.recordsFound = number;

    const int32_t last = file.blocks() - 1;
    if (namedLast > last)
        report.warnings.push_back("the file ends at block " + std::to_string(last) + ", before " +
                                  describeBlockNumber(namedLast) + ", the last one its header names: it has been cut short");
    else if (namedLast < last)
        report.warnings.push_back("the header names " + describeBlockNumber(namedLast) +
                                  " as the last one; the blocks go on to block " + std::to_string(last));
    return plan;
}

} // namespace fcdb::host::repair

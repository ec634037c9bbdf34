// Version 2: chains of blocks. The form's chain and every record's chain are
// followed from their first blocks; a chain that leaves the file or comes
// back into itself is cut there and its record left out. A block that two
// chains reach, or that two blocks link to (a chain's first block: any
// block), belongs to neither for sure: both are left out. The record
// chain (each record's first block names the next record's) is followed
// until it leaves the file or comes back to a record already met.
#include "Blocks.h"

#include <optional>

namespace fcdb::host::repair {
namespace {

struct Chain {
    std::vector<int32_t> blocks;
    std::optional<Loss> fault;
};

class ChainWalk {
public:
    explicit ChainWalk(const BlockFile &file)
        : file_(file), owner_(static_cast<size_t>(file.blocks()), kNone), linkedFrom_(owner_.size(), 0) {
        for (int32_t b = layout::kFirstDataBlockV2; b < file.blocks(); ++b) {
            const auto link = static_cast<int16_t>(file.word(b, layout::kLinkAt));
            if (inFile(link)) ++linkedFrom_[static_cast<size_t>(link)];
        }
    }

    // A block of the file, as chains may name one: not the header's block 0,
    // nor a negative number.
    bool inFile(int32_t b) const { return b >= layout::kFirstDataBlockV2 && b < file_.blocks(); }
    Loss outside(int32_t b) const { return b >= file_.blocks() ? Loss::PastEnd : Loss::LinkOutside; }

    // Follows the chain from `first` (a block of the file); gives its index.
    size_t follow(int32_t first) {
        const size_t id = chains_.size();
        chains_.emplace_back();
        for (int32_t b = first;;) {
            Chain &c = chains_[id];
            if (!inFile(b)) {
                c.fault = outside(b);
                break;
            }
            if (owner_[b] == id) {
                c.fault = Loss::LinkBack;
                break;
            }
            if (owner_[b] != kNone) {
                c.blocks.push_back(b);
                c.fault = Loss::Shared;
                Chain &other = chains_[owner_[b]];
                if (!other.fault) other.fault = Loss::Shared;
                break;
            }
            owner_[b] = id;
            c.blocks.push_back(b);
            const uint16_t link = file_.word(b, layout::kLinkAt);
            if (link == layout::kNoBlockWord) break;
            b = static_cast<int16_t>(link);
        }
        return id;
    }

    // Once every chain is followed: a whole chain one of whose blocks is
    // linked to from outside it (its first block at all, any other block by
    // more than its predecessor) may be another chain's continuation.
    void checkLinksFromOutside() {
        for (Chain &c : chains_) {
            for (size_t i = 0; i < c.blocks.size() && !c.fault; ++i)
                if (linkedFrom_[static_cast<size_t>(c.blocks[i])] > (i == 0 ? 0u : 1u)) c.fault = Loss::LinkedTwice;
        }
    }

    const Chain &chain(size_t id) const { return chains_[id]; }

private:
    static constexpr size_t kNone = SIZE_MAX;
    const BlockFile &file_;
    std::vector<size_t> owner_;      // the chain each block was first met on
    std::vector<uint32_t> linkedFrom_;   // how many blocks link to each
    std::vector<Chain> chains_;
};

struct Head {
    int32_t first;
    size_t chain;
};

// The record chain from the header on, each record's chain followed as its
// first block is met, until the chain leaves the file or comes back.
std::vector<Head> followRecords(const BlockFile &file, ChainWalk &walk, SalvageReport &report) {
    std::vector<Head> heads;
    std::vector<bool> isHead(static_cast<size_t>(file.blocks()), false);
    for (auto r = static_cast<int16_t>(file.headerWord(layout::kHdrBlockWord)); r != layout::kNoBlock;) {
        const std::string after = heads.empty() ? "the header" : "record " + std::to_string(heads.size());
        if (!walk.inFile(r)) {
            report.warnings.push_back("the record chain ends at " + after + ": it names " + describeBlockNumber(r) +
                                      (r >= file.blocks() ? ", past the end of the file" : ", outside the file"));
            break;
        }
        if (isHead[r]) {
            report.warnings.push_back("the record chain comes back to block " + std::to_string(r) + " after " + after);
            break;
        }
        isHead[r] = true;
        heads.push_back({r, walk.follow(r)});
        r = static_cast<int16_t>(file.word(r, layout::kNextRecordAt));
    }
    return heads;
}

} // namespace

Plan analyseVersion2(const BlockFile &file, SalvageReport &report) {
    Plan plan;
    ChainWalk walk(file);
    const auto formBlock = static_cast<int16_t>(file.headerWord(layout::kHdrFormBlock));
    std::optional<size_t> form;
    if (walk.inFile(formBlock)) form = walk.follow(formBlock);
    const std::vector<Head> heads = followRecords(file, walk, report);
    report.recordsFound = static_cast<uint32_t>(heads.size());
    walk.checkLinksFromOutside();

    // The field count is that of the first record that makes sense, as the
    // filter counts it; every later record is read with as many fields.
    std::optional<int32_t> fields;
    for (size_t i = 0; i < heads.size(); ++i) {
        const Chain &c = walk.chain(heads[i].chain);
        const auto number = static_cast<uint32_t>(i + 1);
        if (c.fault) {
            report.lost.push_back({number, c.blocks, *c.fault});
            continue;
        }
        const EntryCheck check = checkEntries(DataBytes(file, c.blocks, layout::kRecordDataStart), false, fields.value_or(-1));
        if (!check.fits) {
            report.lost.push_back({number, c.blocks, Loss::Values});
            continue;
        }
        if (!fields) fields = check.counted;
        plan.records.push_back({number, c.blocks});
        report.kept.push_back(heads[i].first);
    }
    plan.fields = static_cast<uint32_t>(fields.value_or(0));

    if (form && !walk.chain(*form).fault) {
        plan.form = walk.chain(*form).blocks;
        return plan;
    }
    report.formRebuilt = true;
    const std::string names = describeRebuiltNames(plan.fields);
    report.warnings.push_back(form ? "the form (" + describeBlocks(walk.chain(*form).blocks) + ") is " +
                                         describeLoss(*walk.chain(*form).fault) + ": " + names
                                   : "no form was found: the header names " + describeBlockNumber(formBlock) + " for it; " +
                                         names);
    return plan;
}

} // namespace fcdb::host::repair

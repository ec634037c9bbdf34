// The pieces the two layouts' repairs share: the file as blocks, the data
// bytes of one object across its blocks, the check of a record's entries, and
// the plan an image is written from.
#ifndef FCDB_HOST_SALVAGE_BLOCKS_H
#define FCDB_HOST_SALVAGE_BLOCKS_H

#include "fcdbhost/Salvage.h"

#include "fcdbformat/Layout.h"

#include <cstdint>
#include <span>
#include <vector>

namespace fcdb::host::repair {

// The file as whole blocks, as far as block numbers reach. Bytes past the
// last whole block are not part of any block.
class BlockFile {
public:
    explicit BlockFile(std::span<const uint8_t> bytes);

    std::span<const uint8_t> bytes() const { return bytes_; }
    int32_t blocks() const { return blocks_; }
    const uint8_t *block(int32_t b) const { return bytes_.data() + static_cast<size_t>(b) * layout::kBlockSize; }
    uint8_t kind(int32_t b) const { return block(b)[layout::kKindAt]; }
    // A little-endian word inside block b.
    uint16_t word(int32_t b, int at) const { return static_cast<uint16_t>(block(b)[at] | (block(b)[at + 1] << 8)); }
    // A header word at a file offset (no block where the file is too short).
    uint16_t headerWord(int32_t offset) const;

private:
    std::span<const uint8_t> bytes_;
    int32_t blocks_ = 0;
};

// The data bytes of one object, its blocks in order: the first block's from
// `start`, every further block's from byte 2.
class DataBytes {
public:
    DataBytes(const BlockFile &file, const std::vector<int32_t> &blocks, int start)
        : file_(file), blocks_(blocks), offset_(start) {}
    // 0..255, or -1 past the object's last byte.
    int next() {
        while (index_ < blocks_.size()) {
            if (offset_ < layout::kBlockSize) return file_.block(blocks_[index_])[offset_++];
            ++index_;
            offset_ = layout::kBlockDataStart;
        }
        return -1;
    }
    // The bytes left in the current block (in the next one when this one is
    // used up; none past the last), for a caller that takes them in a run.
    std::span<const uint8_t> inBlock() {
        while (index_ < blocks_.size() && offset_ >= layout::kBlockSize) {
            ++index_;
            offset_ = layout::kBlockDataStart;
        }
        if (index_ == blocks_.size()) return {};
        return {file_.block(blocks_[index_]) + offset_, static_cast<size_t>(layout::kBlockSize - offset_)};
    }
    // Passes over `n` bytes of inBlock().
    void take(size_t n) { offset_ += static_cast<int>(n); }

private:
    const BlockFile &file_;
    const std::vector<int32_t> &blocks_;
    size_t index_ = 0;
    int offset_;
};

// Whether a record's data make sense: `fields` entries (fields < 0: the
// entries before the first empty one, counted as version 2 counts its
// fields) lie within its blocks as the filter would read them, no text runs
// into zero padding, and nothing but whole entries (the padding among them)
// follows them.
struct EntryCheck {
    bool fits = false;
    int32_t counted = 0;     // fields < 0: the entries counted
    bool padded = true;      // nothing but zero bytes follows the entries
};
EntryCheck checkEntries(DataBytes data, bool version3, int32_t fields);

// The fields a form names: its items that hold a marked character (a link
// mark aside), as the filter takes a name from each.
int32_t formFields(DataBytes form, bool version3);

// What an image is written from: the objects kept, each as its blocks in
// the file. An empty `form` is rebuilt, naming `fields` fields.
struct PlannedRecord {
    uint32_t number = 0;                         // as in the report
    std::vector<int32_t> blocks;
};
struct Plan {
    std::vector<int32_t> form;
    std::vector<int32_t> fieldDefs;              // version 3; empty: none
    std::vector<PlannedRecord> records;
    uint32_t fields = 0;
};

// The image of a plan: the file's header with its words set to agree, then
// the form, the field definitions and the records. A rebuilt form that would
// take the image past the blocks that numbers reach costs the last records
// (reported as NoRoom).
std::vector<uint8_t> writeVersion3(const BlockFile &file, Plan &plan, SalvageReport &report);
std::vector<uint8_t> writeVersion2(const BlockFile &file, Plan &plan, SalvageReport &report);

// The two analyses: what of the file is intact, into the report and the plan.
Plan analyseVersion3(const BlockFile &file, SalvageReport &report);
Plan analyseVersion2(const BlockFile &file, SalvageReport &report);

// "block 9", "blocks 9-13", "blocks 12, 40-41".
std::string describeBlocks(const std::vector<int32_t> &blocks);
// A block number as a header word or a link holds it: "block 9", or "no
// block" for 0xFFFF.
std::string describeBlockNumber(int16_t b);
// What a rebuilt form names: "the fields are named field_1 to field_4".
std::string describeRebuiltNames(uint32_t fields);

} // namespace fcdb::host::repair

#endif

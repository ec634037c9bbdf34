// Salvage: a damaged database rebuilt in memory from what is still intact.
//
// salvage() takes a file's bytes and gives back a consistent image of the
// same database in the same layout (only the form, the field definitions
// and the records that make sense, with a header that agrees with them), and
// a report of what was kept and what was lost and why. The image is read
// through the filter like any other file, so every value still comes out of
// the filter's one decoder; nothing here decodes a value.
//
//   Salvaged s = salvage(bytes);
//   if (!s.image.empty()) filter.read(s.image, sink);
//   describeSalvage(s.report)   "salvaged 148 of 150 records; records 17 and 18 lost: ..."
//
// What is kept: a record whose run (version 3) or chain (version 2) is whole
// and shares no block with another (nor, in version 2, is linked to from a
// block outside it), and whose values lie within its blocks
// with nothing but whole entries after them. The header's record count and
// last block give way to the blocks. A damaged or missing form is replaced
// by one that names the fields field_1, field_2, ... Nothing is guessed: what
// cannot be made sense of is left out.
#ifndef FCDB_HOST_SALVAGE_H
#define FCDB_HOST_SALVAGE_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fcdb::host {

// Why a record was left out.
enum class Loss {
    PastEnd,         // its run or chain reaches past the end of the file
    WrongKind,       // a further block of its run has another kind
    IntoNextRun,     // its run length reaches into the next run
    NoLength,        // its run length is 0
    LinkOutside,     // version 2: a link points outside the file
    LinkBack,        // version 2: a link points back into its own chain
    Shared,          // version 2: a block of its chain is also in another chain
    LinkedTwice,     // version 2: another block links to one of its blocks as well
    Values,          // its values reach past its blocks, or more than whole entries follow them
    AtNamedBlock,    // version 3: it starts where the header puts the form or the field definitions
    NoRoom,          // the rebuilt form took the last room that block numbers reach
};

struct LostRecord {
    uint32_t number = 0;           // from 1, in the order the file holds its records
    std::vector<int32_t> blocks;   // its blocks, as far as they could be followed
    Loss why = Loss::Values;
};

struct SalvageReport {
    int layout = 0;                  // 2 or 3; 0 when the file is not a database
    std::string unreadable;          // layout 0: why
    uint32_t recordsInHeader = 0;
    uint32_t recordsFound = 0;       // records the blocks hold, kept and lost
    std::vector<int32_t> kept;       // the first block of each record kept, in the image's order
    std::vector<LostRecord> lost;
    bool formRebuilt = false;        // the fields are named field_1 .. field_<fields>
    uint32_t fields = 0;             // the field count of a rebuilt form
    int32_t fieldsInForm = -1;       // version 3: the fields the form found names; -1 when none was found
    std::vector<std::string> warnings;

    // The records there were, as far as can be told.
    uint32_t total() const { return recordsInHeader > recordsFound ? recordsInHeader : recordsFound; }
};

struct Salvaged {
    std::vector<uint8_t> image;      // empty when no record could be salvaged
    SalvageReport report;
};

Salvaged salvage(std::span<const uint8_t> file);

// What the filter would trust in `file` that its blocks do not bear out:
// the header's field count against the fields the form names (version 3),
// or a record whose entries reach past its own blocks. Empty when nothing
// (or when the file is no database: the filter refuses it by itself). The
// filter opens such a file; its values would be other records' bytes.
std::string checkTrust(std::span<const uint8_t> file);

// The layout a file's header names: 2 or 3, or 0 without the signature.
int databaseLayout(std::span<const uint8_t> file);

// The report in words, to follow "FILE: ": what was salvaged, what was lost
// and why ("salvaged 148 of 150 records; records 17 and 18 lost: blocks
// 230-233 damaged (...)"), or why nothing could be.
std::string describeSalvage(const SalvageReport &report);
// A loss in words, for a record or for several ("damaged (a link points
// outside the file)").
std::string describeLoss(Loss why);
// A loss as a short code for scripts ("link-outside").
const char *lossCode(Loss why);

} // namespace fcdb::host

#endif

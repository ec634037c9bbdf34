// How the fuzzers read their input bytes, and how the seed generator writes
// them.
//
// fuzz_protocol: a 32-byte host policy, then the file.
//   0      break budget 1..64 (bits 0-5), answers with bit 16 (6), refused
//          seeks leave the host at the end (7)
//   1-2    stop mask: the i-th break says stop when bit i % 16 is set
//   3      save in record break n-1 (bits 0-3, 0 = none), end-of-data breaks
//          answered "go on" (4-5), host read size (6-7: as asked, 1, 7, 100)
//   4      number of calls (bits 0-3, at most 12), of positions (4-6, at most 4)
//   5-10   the calls, one nibble each (HostOp)
//   11-22  four VwStreamReadRecord positions, 3 bytes each
//   23-30  the raw PositionData for HostOp::SetRaw
//   31     a host fault (bits 0-1: none, the k-th read fails, the k-th seek is
//          refused, the k-th read reports 1000 bytes more) at k = bits 2-7
//
// fuzz_structured: a database description for the builder (both layouts:
// fields, names, records, values, gaps, shuffled chains), the same 32-byte
// policy, then damage: each further group of bytes names one change to the
// built file's blocks, chains, runs, lengths or coded text.
#ifndef FCDB_FUZZ_FUZZINPUT_H
#define FCDB_FUZZ_FUZZINPUT_H

#include "DbBuilder.h"
#include "ProtocolDriver.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fcdb::fuzz {

// Reads the input front to back; past its end every byte is 0.
class ByteReader {
public:
    ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t word() {
        const uint8_t lo = byte();
        return static_cast<uint16_t>(lo | (byte() << 8));
    }
    bool done() const { return at_ >= size_; }
    size_t offset() const { return at_; }
    std::vector<uint8_t> rest() const {
        return at_ < size_ ? std::vector<uint8_t>(data_ + at_, data_ + size_) : std::vector<uint8_t>{};
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

constexpr size_t kPolicyBytes = 32;

// The checks that run the filter over the whole file a second time (a plain
// host against a host of short reads; a sound database converted again)
// run for one input in kSecondRunShare, picked by the input's own bytes, so
// that an input is always treated the same way.
constexpr uint32_t kSecondRunShare = 4;
bool secondRunFor(const uint8_t *data, size_t size);

// The driver's options of every fuzz run: the first problem aborts, and the
// storage of values and fields is kept from input to input (a fuzzer runs
// one input at a time). Defined here, so that the seed generator, which
// drives nothing, links without the driver.
inline test::DriverOptions fuzzOptions() {
    static test::DriverScratch scratch;
    test::DriverOptions options;
    options.abortOnProblem = true;
    options.scratch = &scratch;
    return options;
}

// A host fault a fuzz input asks for: kind 0 is none.
struct HostFault {
    uint8_t kind = 0;
    uint8_t k = 0;
    void arm(test::MemHostIo &io) const;
};

test::HostPolicy decodePolicy(ByteReader &in, HostFault *fault = nullptr);

// What the seed generator wants of a policy; encodePolicy gives the 32 bytes.
struct PolicyPlan {
    uint8_t budget = 64;                // 1..64
    bool highBits = false;
    bool refusedSeekAtEnd = false;
    uint16_t stopMask = 0;
    uint8_t saveAtBreak = 0;            // 0 = none, n = in record break n-1 (n <= 15)
    uint8_t endOfDataGoOn = 0;          // 0..3
    uint8_t readSizeChoice = 0;         // 0..3: as asked, 1, 7, 100
    std::vector<test::HostOp> ops{test::HostOp::Read};   // at most 12
    std::vector<uint32_t> blockPositions;                // block numbers for ReadRecord, at most 4
    std::vector<uint8_t> raw = std::vector<uint8_t>(8, 0);
    HostFault fault;
};
std::vector<uint8_t> encodePolicy(const PolicyPlan &plan);

// The structured target's database: the built file, and when nothing lied
// or was damaged, what a conversion must give.
struct StructuredDb {
    test::Built built;
    bool honest = true;
    int32_t expectedOpen = 0;
    std::vector<std::string> expectedNames;
    std::vector<uint32_t> expectedWidths;   // from a field-definition area (else not checked)
    std::vector<std::vector<std::string>> expectedRecords;
    test::HostPolicy policy;
};
StructuredDb decodeStructured(ByteReader &in);

// The seed generator's view of the description bytes.
struct StructuredPlan {
    bool version3 = true;
    bool fieldDefs = false;             // v3: a field-definition area with widths
    bool swapOrder = false;             // v3: definitions before the form; v2: form after the records
    bool gapOrShuffle = false;          // v3: blocks of no object after the form; v2: shuffled chains
    bool linkItem = false;              // a plain item with a link mark before the first label
    std::vector<uint8_t> names;         // indexes into the name table
    std::vector<std::vector<uint8_t>> records;   // indexes into the value table, one per field
    std::vector<uint8_t> gaps;          // v3, per record: 0 or 0x80 | count | kind << 2
    uint8_t shuffleSeed = 1;
};
std::vector<uint8_t> encodeStructured(const StructuredPlan &plan, const PolicyPlan &policy,
                                      const std::vector<uint8_t> &damage = {});

} // namespace fcdb::fuzz

#endif

// The whole host protocol over one file, driven the way a host that keeps to
// the rules drives it, with every output event checked as it arrives:
//
//   alloc, local up, routines, user words
//   open                    answers 0, 9 or 10; StreamInfo: two fields, nothing else
//   section                 the fixed calls, one description per field, sound names
//   the policy's calls      VwStreamRead (breaks answered by the policy, a save
//                           of the position inside a record break),
//                           VwStreamReadRecord at chosen positions, tell, seek,
//                           restore, a raw position, the section again, a new open
//   close, local down, free
//
// Every value is checked against what the filter may deliver (at most 1024
// characters, no control character, no blank at either end), every record
// break carries exactly one value per field, and with a host that gives the
// file's own bytes every position replays exactly: the record after a
// restored position, after VwStreamReadRecord and after a new open is the one
// delivered the first time.
//
// Each entry-point call may make a bounded number of host calls (see
// callBound in the .cpp); going beyond it is a problem, so a walk that never
// ends shows up as a finding, not as a timeout.
//
// Shared by the fault sweeps in this folder and by the fuzzers in fuzz/.
#ifndef FCDB_TEST_ROBUSTNESS_PROTOCOLDRIVER_H
#define FCDB_TEST_ROBUSTNESS_PROTOCOLDRIVER_H

#include "TestHost.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fcdb::test {

enum class HostOp : uint8_t {
    Read,        // VwStreamRead
    ReadRecord,  // VwStreamReadRecord at the policy's next position
    Tell,        // VwStreamTell outside a break
    Restore,     // VwSetData with the position saved in a record break, then VwStreamSeek
    Seek,        // VwStreamSeek
    Section,     // VwStreamSection again
    Reopen,      // VwStreamOpen again on the same FilterProc, then the section
    SetRaw,      // VwSetData with the policy's raw bytes, then VwStreamSeek
    Count
};

struct HostPolicy {
    uint32_t breakBudget = 1000;      // SoBreak calls answered by the rules below; every later answer is 1
    uint16_t stopMask = 0;            // the i-th record break of the run is answered 1 when bit i % 16 is set
    uint8_t endOfDataGoOn = 0;        // per VwStreamRead call, end-of-data breaks answered "go on" before the 1
    bool highBits = false;            // every answer also carries bit 16, which must not count
    int saveAtBreak = -1;             // in the n-th record break of VwStreamRead (0-based): tell, VwGetData
    std::vector<HostOp> ops{HostOp::Read};
    std::vector<uint32_t> positions;  // for ReadRecord, taken in turn
    std::array<uint8_t, 8> rawPosition{};
    uint32_t maxRead = 0;             // every host read gives at most this many bytes (0: as asked)
    bool refusedSeekAtEnd = false;    // a refused seek leaves the host at the end of the file
};

// The storage of a run's values and fields (a file may have 32,768 of
// either), which a caller that runs input after input in one thread (a
// fuzzer) keeps from run to run instead of growing it again each time. One
// scratch serves one run at a time.
class DriverScratch {
public:
    DriverScratch();
    ~DriverScratch();
    DriverScratch(const DriverScratch &) = delete;
    DriverScratch &operator=(const DriverScratch &) = delete;
    struct Parts;
    Parts &parts() { return *parts_; }

private:
    std::unique_ptr<Parts> parts_;
};

struct DriverOptions {
    // The host hands out the file's own bytes (no failed or lying reads):
    // positions must then replay exactly.
    bool trueBytes = true;
    // Fuzzers: print the first problem and abort().
    bool abortOnProblem = false;
    // Faults armed on the host before the first call (counts run over the
    // whole session).
    std::function<void(MemHostIo &)> faults;
    // Where the driver finds the entry points (a routine table, through
    // EntryPoints::of).
    EntryPoints entry;
    // The first section's fields go into the report (a fuzzer that does not
    // look at them leaves them out).
    bool reportFields = true;
    // Storage kept across runs (none: the run's own).
    DriverScratch *scratch = nullptr;
};

struct RunReport {
    bool allocated = false;                           // VwAllocProc gave a block
    int32_t openResult = -1;
    uint64_t records = 0;                             // record breaks from VwStreamRead, whole run
    uint64_t firstPassRecords = 0;                    // ... before any call that moves the position
    uint64_t reads = 0, seeks = 0;                    // host calls, whole run
    std::vector<RecordedField> fields;                // from the first section (DriverOptions::reportFields)
    std::vector<std::vector<std::string>> firstPass;  // values of the first 64 first-pass records (up to 256 fields)
    std::vector<std::string> problems;                // empty when everything held
};

RunReport runProtocol(const std::vector<uint8_t> &file, const HostPolicy &policy,
                      const DriverOptions &options = {});

// The bound on host calls the driver allows one entry-point call.
enum class CallKind { Open, Section, Record, Other };
struct BoundInputs {
    uint64_t fileSize = 0;
    int64_t fields = 0;        // lastField + 1 (0 before the open)
    bool version3 = false;
    uint32_t maxRead = 0;
};
uint64_t callBound(CallKind kind, const BoundInputs &in);

std::string describe(HostOp op);

} // namespace fcdb::test

#endif

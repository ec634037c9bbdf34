// What the benchmarks, the callgrind driver and the database generator share:
//
//   benchDatabase(name)   the benchmark databases, made by the test database
//                         builder, each close to the 4 MiB the block numbers
//                         can reach: many short records, few long records
//                         (values near 1024 characters), a wide form of 300
//                         fields, each in the version 3 and version 2 layout.
//   BenchHost             one FilterProc over the shared in-memory host
//                         (logging off) with output routines that only
//                         consume their arguments.
//   floorPass(io)         the floor: the same host, the same file read from
//                         start to end in 512-byte reads, every byte folded
//                         into h = h * 31 + byte.
#ifndef FCDB_BENCH_BENCHSUPPORT_H
#define FCDB_BENCH_BENCHSUPPORT_H

#include "TestHost.h"
#include "fcdbfilter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fcdb::bench {

struct BenchDatabase {
    std::string name;             // e.g. "short-v3"
    std::string description;
    std::vector<uint8_t> bytes;
    uint32_t formBytes = 0;       // the blocks of the form, 128 bytes each
    uint32_t records = 0;
    uint32_t fields = 0;
};

// Names of every benchmark database, in the order they are reported.
const std::vector<std::string> &benchDatabaseNames();
// Built on first use and kept; throws std::invalid_argument for an unknown name.
const BenchDatabase &benchDatabase(const std::string &name);

// What the output routines saw; they do nothing else.
struct Sink {
    uint64_t chars = 0;
    uint64_t chunks = 0;
    uint64_t fieldDefs = 0;
    uint64_t records = 0;
    uint64_t ends = 0;
    uintptr_t touched = 0;        // folds in every pointer handed over
};

class BenchHost {
public:
    explicit BenchHost(const std::vector<uint8_t> &file);
    ~BenchHost();
    BenchHost(const BenchHost &) = delete;
    BenchHost &operator=(const BenchHost &) = delete;

    int32_t open();               // VwStreamOpen; 0 when opened
    int32_t section();            // VwStreamSection
    int32_t read();               // VwStreamRead: every record, then the end of the data
    // open, section and every record; false when the open refused the file.
    bool convert();

    test::MemHostIo &io() { return io_; }
    Sink &sink() { return sink_; }
    FilterProc *proc() { return proc_; }

private:
    test::MemHostIo io_;
    Sink sink_;
    StreamInfo info_{};
    FilterProc *proc_ = nullptr;
    FilterLocal *local_ = nullptr;
};

// The floor over the host's data; answers the checksum.
uint32_t floorPass(test::MemHostIo &io);

} // namespace fcdb::bench

#endif

// Converts one benchmark database once (or makes one floor pass over it), for
// instruction counts under callgrind. The work to be counted happens inside
// fcdb_bench_convert_once and fcdb_bench_floor_once, which
// scripts/callgrind.sh names in --toggle-collect so that building the
// database is left out.
//
//   convert_once [--floor] NAME     NAME: one of --list
//   convert_once --list
#include "BenchSupport.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

using namespace fcdb::bench;

extern "C" [[gnu::noinline]] int fcdb_bench_convert_once(BenchHost *host) { return host->convert() ? 0 : 1; }

extern "C" [[gnu::noinline]] uint32_t fcdb_bench_floor_once(BenchHost *host) { return floorPass(host->io()); }

int main(int argc, char **argv) {
    bool floor = false;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--list") == 0) {
        for (const std::string &n : benchDatabaseNames()) std::printf("%s\n", n.c_str());
        return 0;
    }
    if (arg < argc && std::strcmp(argv[arg], "--floor") == 0) {
        floor = true;
        ++arg;
    }
    if (arg + 1 != argc) {
        std::fprintf(stderr, "usage: convert_once [--floor] NAME | --list\n");
        return 2;
    }
    try {
        const BenchDatabase &db = benchDatabase(argv[arg]);
        BenchHost host(db.bytes);
        if (floor) {
            const uint32_t h = fcdb_bench_floor_once(&host);
            std::printf("%s bytes=%zu floor=%08x\n", db.name.c_str(), db.bytes.size(), h);
            return 0;
        }
        if (fcdb_bench_convert_once(&host) != 0) {
            std::fprintf(stderr, "%s: the open refused the database\n", db.name.c_str());
            return 1;
        }
        const Sink &s = host.sink();
        std::printf("%s bytes=%zu records=%llu fields=%llu chars=%llu host-reads=%llu host-seeks=%llu\n",
                    db.name.c_str(), db.bytes.size(), static_cast<unsigned long long>(s.records),
                    static_cast<unsigned long long>(s.fieldDefs), static_cast<unsigned long long>(s.chars),
                    static_cast<unsigned long long>(host.io().reads()),
                    static_cast<unsigned long long>(host.io().seeks()));
        return s.records == db.records ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "convert_once: %s\n", e.what());
        return 2;
    }
}

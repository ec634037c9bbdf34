// Writes benchmark databases to files, for benchmarking hosts that read from
// disk (scripts/bench-cli.sh).
//
//   make_bench_db NAME FILE      NAME: one of --list
//   make_bench_db --all DIR      every one, as DIR/NAME.FOL
//   make_bench_db --list
#include "BenchSupport.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

using namespace fcdb::bench;

namespace {

bool write(const std::string &name, const std::string &path) {
    const BenchDatabase &db = benchDatabase(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(db.bytes.data()), static_cast<std::streamsize>(db.bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_bench_db: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s: %s, %zu bytes, %u records, %u fields\n", path.c_str(), name.c_str(), db.bytes.size(),
                db.records, db.fields);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    try {
        if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
            for (const std::string &n : benchDatabaseNames()) std::printf("%s\n", n.c_str());
            return 0;
        }
        if (argc == 3 && std::strcmp(argv[1], "--all") == 0) {
            for (const std::string &n : benchDatabaseNames())
                if (!write(n, std::string(argv[2]) + "/" + n + ".FOL")) return 1;
            return 0;
        }
        if (argc == 3) return write(argv[1], argv[2]) ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_bench_db: %s\n", e.what());
        return 2;
    }
    std::fprintf(stderr, "usage: make_bench_db NAME FILE | --all DIR | --list\n");
    return 2;
}

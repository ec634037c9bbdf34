// Makes and checks a batch of input files for fcdb (BatchSet.h), for
// scripts/batch-10k.sh:
//
//   fcdb_batch make FOLDER COUNT [SEED [LARGEST]]
//   fcdb_batch list COUNT                  the files' names, one a line
//   fcdb_batch check OUT COUNT PREFIX MESSAGES [SEED [LARGEST]]
//
// `check` holds OUT (what `fcdb export -o OUT/ PREFIX<file>...` wrote) and
// MESSAGES (a file of its standard error) to what the batch should give,
// prints each problem, and exits 1 when there is any.
#include "BatchSet.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

using namespace fcdb::clitest;

int main(int argc, char **argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "list" && argc == 3) {
        for (size_t i = 0, n = std::stoul(argv[2]); i < n; ++i) std::printf("%s\n", batchFileName(i).c_str());
        return 0;
    }
    const int fixed = command == "make" ? 4 : 6;
    if ((command != "make" && command != "check") || argc < fixed || argc > fixed + 2) {
        std::fprintf(stderr, "usage: %s make FOLDER COUNT [SEED [LARGEST]]\n       %s list COUNT\n"
                             "       %s check OUT COUNT PREFIX MESSAGES [SEED [LARGEST]]\n", argv[0], argv[0], argv[0]);
        return 2;
    }
    BatchPlan plan;
    plan.count = std::stoul(argv[3]);
    if (argc > fixed) plan.seed = std::stoull(argv[fixed]);
    if (argc > fixed + 1) plan.largest = std::stoul(argv[fixed + 1]);
    if (command == "make") {
        const uint64_t bytes = writeBatch(argv[2], plan);
        std::printf("%zu files, %llu bytes\n", plan.count, static_cast<unsigned long long>(bytes));
        return 0;
    }
    std::ifstream in(argv[5], std::ios::binary);
    std::ostringstream messages;
    messages << in.rdbuf();
    const auto problems = checkBatch(argv[2], plan, argv[4], messages.str());
    for (const std::string &p : problems) std::printf("%s\n", p.c_str());
    std::printf("%zu files checked, %zu problems\n", plan.count, problems.size());
    return problems.empty() ? 0 : 1;
}

// A batch of a few hundred files of every kind (BatchSet.h) through one
// `fcdb export -o out/ -j 4`: every good file converted exactly, every bad
// one named with its refusal, nothing else written or said.
// scripts/batch-10k.sh runs the same with 10,000 files of up to 4 MiB.
#include "BatchSet.h"
#include "CliHarness.h"

namespace fcdb::clitest {
namespace {

TEST_F(CliTest, ABatchConvertsEveryGoodFileExactlyAndNamesEveryBadOne) {
    BatchPlan plan;
    plan.seed = 17;
    plan.count = 300;
    plan.largest = size_t{256} << 10;
    writeBatch(dir_ / "in", plan);
    std::vector<std::string> args{"export", "--quiet", "-o", "out/", "-j", "4"};
    for (size_t i = 0; i < plan.count; ++i) args.push_back("in/" + batchFileName(i));
    const Result r = fcdb(args);
    EXPECT_EQ(r.status, 1);   // the bad ones
    EXPECT_EQ(r.out, "");
    for (const std::string &problem : checkBatch(dir_ / "out", plan, "in/", r.err)) ADD_FAILURE() << problem;
}

} // namespace
} // namespace fcdb::clitest

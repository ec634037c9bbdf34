// The filter from many threads at once, as a host that converts files in
// parallel drives it: one FilterProc per thread, every entry point taken from
// one routine table that all threads share, the whole protocol driven by the
// shared test host with all its checks. Each thread must get exactly what one
// thread alone gets: the same answers, fields, values and host calls. The
// tsan preset runs this under ThreadSanitizer, which must report nothing.
#include "ProtocolDriver.h"
#include "Samples.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <thread>

namespace fcdb::test {
namespace {

struct Case {
    std::string label;
    std::vector<uint8_t> file;
    HostPolicy policy;
};

// Every sample with the whole protocol, read as asked, in reads of a few bytes
// and with refused seeks that leave the host at the end of the file.
std::vector<Case> cases() {
    std::vector<Case> out;
    for (const Sample &s : protocolSamples()) {
        HostPolicy p = wholeProtocolPolicy(s.built);
        out.push_back({s.label, s.built.bytes, p});
        p.maxRead = 7;
        out.push_back({s.label + ", reads of 7 bytes", s.built.bytes, p});
        p.maxRead = 0;
        p.refusedSeekAtEnd = true;
        out.push_back({s.label + ", refused seeks at the end", s.built.bytes, p});
    }
    return out;
}

// What differs between two runs of the same case, empty when nothing does.
std::string difference(const RunReport &got, const RunReport &alone) {
    if (!got.problems.empty()) return "problem: " + got.problems.front();
    if (got.openResult != alone.openResult) return "open answers " + std::to_string(got.openResult);
    if (got.fields != alone.fields) return "other fields";
    if (got.firstPass != alone.firstPass || got.records != alone.records || got.firstPassRecords != alone.firstPassRecords)
        return "other records";
    if (got.reads != alone.reads || got.seeks != alone.seeks) return "other host calls";
    return {};
}

TEST(Threads, EachThreadGetsWhatOneThreadAloneGets) {
    FilterRoutines table{};
    VwGetRtns(&table, 30);
    DriverOptions options;
    options.entry = EntryPoints::of(table);

    const std::vector<Case> all = cases();
    std::vector<RunReport> alone;
    for (const Case &c : all) {
        alone.push_back(runProtocol(c.file, c.policy, options));
        ASSERT_TRUE(alone.back().problems.empty()) << c.label << ": " << alone.back().problems.front();
        ASSERT_EQ(alone.back().openResult, 0) << c.label;
    }

    constexpr int kThreads = 8;
    constexpr int kRounds = 25;
    std::latch start(kThreads);
    std::mutex lock;
    std::vector<std::string> differences;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Each thread starts the cases at its own place, so that different
            // files are open side by side.
            for (int round = 0; round < kRounds; ++round)
                for (size_t k = 0; k < all.size(); ++k) {
                    const size_t i = (k + 5 * static_cast<size_t>(t) + static_cast<size_t>(round)) % all.size();
                    const std::string d = difference(runProtocol(all[i].file, all[i].policy, options), alone[i]);
                    if (d.empty()) continue;
                    std::lock_guard<std::mutex> guard(lock);
                    differences.push_back("thread " + std::to_string(t) + ", " + all[i].label + ": " + d);
                }
        });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_TRUE(differences.empty()) << differences.size() << " runs differ, first: " << differences.front();
}

} // namespace
} // namespace fcdb::test

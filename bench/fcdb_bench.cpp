// The filter's benchmarks. For every benchmark database:
//
//   Floor/<db>     the host reads the file in 512-byte reads and every byte is
//                  folded into h = h * 31 + byte: what touching each byte once
//                  costs through this host.
//   Open/<db>      VwStreamOpen alone: header, version 2 chain walk or
//                  version 3 census, field widths.
//   Section/<db>   VwStreamSection alone (the file opened beforehand); its
//                  bytes/s counts the form's blocks, and fields/s replaces
//                  records/s.
//   Convert/<db>   the whole conversion: open, section, every record.
//
// Each reports bytes/s (the file's size), records/s and x_floor: its time per
// pass over the floor's time per pass for the same database, in this run
// (the floor's best pass; measured here first if it was filtered out). On a
// noisy machine run with --benchmark_repetitions=10 and read the _median rows.
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace fcdb::bench;
using Clock = std::chrono::steady_clock;

// Seconds per pass of the floor, by database.
std::map<std::string, double> floorSeconds;

double measureFloor(const BenchDatabase &db) {
    BenchHost host(db.bytes);
    int passes = 0;
    const auto t0 = Clock::now();
    double elapsed = 0;
    do {
        benchmark::DoNotOptimize(floorPass(host.io()));
        ++passes;
        elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    } while (elapsed < 0.5);
    return elapsed / passes;
}

double floorFor(const BenchDatabase &db) {
    auto it = floorSeconds.find(db.name);
    if (it == floorSeconds.end()) it = floorSeconds.emplace(db.name, measureFloor(db)).first;
    return it->second;
}

enum class Kind { Floor, Walk, Section };

// bytes/s counts the file's bytes (Section: the form's blocks), records/s the
// records walked (Section: fields/s, the field descriptions handed over).
void report(benchmark::State &state, const BenchDatabase &db, double seconds, Kind kind) {
    const bool section = kind == Kind::Section;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(section ? db.formBytes : db.bytes.size()));
    state.counters[section ? "fields/s" : "records/s"] =
        benchmark::Counter(section ? db.fields : db.records, benchmark::Counter::kIsIterationInvariantRate);
    const double perPass = seconds / static_cast<double>(state.iterations());
    // The floor keeps its best pass: the ratio is never flattered by a slow one.
    if (kind == Kind::Floor) {
        auto [it, added] = floorSeconds.emplace(db.name, perPass);
        if (!added && perPass < it->second) it->second = perPass;
    }
    state.counters["x_floor"] = perPass / floorFor(db);
}

void fail(benchmark::State &state, const char *what) {
    state.SkipWithError(what);
    for (auto _ : state) {
    }
}

void benchFloor(benchmark::State &state, const std::string &name) {
    const BenchDatabase &db = benchDatabase(name);
    BenchHost host(db.bytes);
    const auto t0 = Clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(floorPass(host.io()));
    report(state, db, std::chrono::duration<double>(Clock::now() - t0).count(), Kind::Floor);
}

void benchOpen(benchmark::State &state, const std::string &name) {
    const BenchDatabase &db = benchDatabase(name);
    BenchHost host(db.bytes);
    if (host.open() != 0) return fail(state, "the open refused the database");
    const auto t0 = Clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(host.open());
    report(state, db, std::chrono::duration<double>(Clock::now() - t0).count(), Kind::Walk);
}

void benchSection(benchmark::State &state, const std::string &name) {
    const BenchDatabase &db = benchDatabase(name);
    BenchHost host(db.bytes);
    if (host.open() != 0) return fail(state, "the open refused the database");
    // The section ends where it began, at the first record: it can be repeated.
    const auto t0 = Clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(host.section());
    report(state, db, std::chrono::duration<double>(Clock::now() - t0).count(), Kind::Section);
    if (host.sink().fieldDefs == 0) state.SkipWithError("no field descriptions");
}

void benchConvert(benchmark::State &state, const std::string &name) {
    const BenchDatabase &db = benchDatabase(name);
    BenchHost host(db.bytes);
    const auto t0 = Clock::now();
    for (auto _ : state) {
        if (!host.convert()) return fail(state, "the open refused the database");
    }
    report(state, db, std::chrono::duration<double>(Clock::now() - t0).count(), Kind::Walk);
    if (host.sink().records != state.iterations() * uint64_t{db.records})
        state.SkipWithError("the conversion did not deliver every record");
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (const std::string &name : benchDatabaseNames()) {
        const BenchDatabase &db = benchDatabase(name);
        benchmark::AddCustomContext("db." + name, std::to_string(db.bytes.size()) + " bytes, " +
                                                      std::to_string(db.records) + " records, " +
                                                      std::to_string(db.fields) + " fields: " + db.description);
        auto add = [&](const char *what, void (*fn)(benchmark::State &, const std::string &), benchmark::TimeUnit unit) {
            benchmark::RegisterBenchmark((std::string(what) + "/" + name).c_str(), fn, name)
                ->UseRealTime()
                ->Unit(unit);
        };
        add("Floor", benchFloor, benchmark::kMillisecond);
        add("Open", benchOpen, benchmark::kMillisecond);
        add("Section", benchSection, benchmark::kMicrosecond);
        add("Convert", benchConvert, benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

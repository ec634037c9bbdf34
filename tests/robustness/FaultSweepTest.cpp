// Fault sweeps over the whole host protocol: for a few databases of each
// layout, the k-th host read fails, the k-th seek is refused, the k-th read
// reports more bytes than it gave, every read fails from the k-th on, and the
// k-th heap allocation fails, for every k up to the number of such calls in
// a clean run. Nothing may crash or read out of bounds (this suite also runs
// under the sanitizers), every output event must stay within what the filter
// may report, no run may deliver more records than the clean one, and the
// FilterProc must still be freed with every block given back.
//
// Host behaviour that changes nothing (short reads of any size, a refused
// seek that leaves the host at the end) must give exactly the clean result.
#include "DbBuilder.h"
#include "ProtocolDriver.h"
#include "Samples.h"
#include "TestHost.h"

#if FCDB_HAVE_HEAP_CONTROLS
#include "winheap.h"
#endif

#include <gtest/gtest.h>

#include <functional>

namespace fcdb::test {
namespace {

std::string problems(const RunReport &r) {
    std::string s;
    for (const std::string &p : r.problems) s += "\n  " + p;
    return s;
}

struct HeapBalance {
#if FCDB_HAVE_HEAP_CONTROLS
    uint64_t allocs = WinHeapAllocCount(), frees = WinHeapFreeCount();
    bool balanced() const { return WinHeapAllocCount() - allocs == WinHeapFreeCount() - frees; }
    uint64_t allocations() const { return WinHeapAllocCount() - allocs; }
#else
    bool balanced() const { return true; }
#endif
};

struct HostFault {
    const char *label;
    bool countsSeeks;   // k runs over the seeks, else over the reads
    std::function<void(MemHostIo &, uint64_t k)> arm;
};

const HostFault kHostFaults[] = {
    {"the k-th read fails", false, [](MemHostIo &io, uint64_t k) { io.failReadAt(k); }},
    {"the k-th seek is refused", true, [](MemHostIo &io, uint64_t k) { io.refuseSeekAt(k); }},
    {"the k-th read reports 1000 bytes more", false, [](MemHostIo &io, uint64_t k) { io.overReportAt(k, 1000); }},
    {"the k-th read reports 0xFFFF bytes more", false, [](MemHostIo &io, uint64_t k) { io.overReportAt(k, 0xFFFF); }},
    {"every read fails from the k-th on", false, [](MemHostIo &io, uint64_t k) { io.failEveryReadFrom(k); }},
};

TEST(FaultSweep, EachHostCallFailsInTurn) {
    for (const Sample &s : protocolSamples()) {
        const HostPolicy policy = wholeProtocolPolicy(s.built);
        const RunReport clean = runProtocol(s.built.bytes, policy);
        ASSERT_TRUE(clean.problems.empty()) << s.label << problems(clean);
        ASSERT_EQ(clean.openResult, 0) << s.label;
        ASSERT_GE(clean.records, 3u) << s.label;

        for (const HostFault &f : kHostFaults) {
            const uint64_t calls = f.countsSeeks ? clean.seeks : clean.reads;
            int failures = 0;
            for (uint64_t k = 1; k <= calls && failures < 3; ++k) {
                DriverOptions o;
                o.trueBytes = false;
                o.faults = [&](MemHostIo &io) { f.arm(io, k); };
                const HeapBalance heap;
                const RunReport r = runProtocol(s.built.bytes, policy, o);
                const bool ok = r.problems.empty() && r.records <= clean.records && heap.balanced();
                EXPECT_TRUE(ok) << s.label << ", " << f.label << ", k = " << k << ": " << r.records
                                << " records (clean " << clean.records << ")"
                                << (heap.balanced() ? "" : ", blocks not given back") << problems(r);
                failures += !ok;
            }
        }
    }
}

TEST(FaultSweep, HostBehaviourThatChangesNothing) {
    for (const Sample &s : protocolSamples()) {
        HostPolicy policy = wholeProtocolPolicy(s.built);
        const RunReport clean = runProtocol(s.built.bytes, policy);
        ASSERT_TRUE(clean.problems.empty()) << s.label << problems(clean);
        struct Variant {
            std::string label;
            uint32_t maxRead;
            bool refusedAtEnd;
        };
        std::vector<Variant> variants{{"a refused seek leaves the host at the end", 0, true}};
        for (uint32_t n : {1u, 2u, 3u, 5u, 64u, 127u, 200u, 511u})
            variants.push_back({"reads give at most " + std::to_string(n) + " bytes", n, false});
        for (const Variant &v : variants) {
            policy.maxRead = v.maxRead;
            policy.refusedSeekAtEnd = v.refusedAtEnd;
            const RunReport r = runProtocol(s.built.bytes, policy);
            EXPECT_TRUE(r.problems.empty()) << s.label << ", " << v.label << problems(r);
            EXPECT_EQ(r.openResult, clean.openResult) << s.label << ", " << v.label;
            EXPECT_EQ(r.fields, clean.fields) << s.label << ", " << v.label;
            EXPECT_EQ(r.firstPass, clean.firstPass) << s.label << ", " << v.label;
            EXPECT_EQ(r.records, clean.records) << s.label << ", " << v.label;
        }
    }
}

#if FCDB_HAVE_HEAP_CONTROLS
// The FilterProc, the FilterLocal and its scratch buffer are the only blocks
// a session takes. Without a FilterProc every entry point must still be safe
// and the open refuses; without a FilterLocal (or its scratch buffer) the
// stream calls do not need it and give the clean result.
TEST(FaultSweep, EachHeapAllocationFailsInTurn) {
    for (const Sample &s : protocolSamples()) {
        const HostPolicy policy = wholeProtocolPolicy(s.built);
        const HeapBalance cleanHeap;
        const RunReport clean = runProtocol(s.built.bytes, policy);
        const uint64_t allocations = cleanHeap.allocations();
        ASSERT_TRUE(clean.problems.empty()) << s.label << problems(clean);
        ASSERT_GE(allocations, 2u) << s.label;
        for (uint64_t k = 1; k <= allocations; ++k) {
            const HeapBalance heap;
            WinHeapFailNth(k);
            const RunReport r = runProtocol(s.built.bytes, policy);
            WinHeapFailNth(0);
            EXPECT_TRUE(r.problems.empty()) << s.label << ", allocation " << k << " fails" << problems(r);
            EXPECT_TRUE(heap.balanced()) << s.label << ", allocation " << k << " fails: blocks not given back";
            if (!r.allocated) {
                EXPECT_EQ(r.openResult, 9) << s.label << ", no FilterProc";
                EXPECT_EQ(r.records, 0u) << s.label << ", no FilterProc";
            } else {
                EXPECT_EQ(r.openResult, clean.openResult) << s.label << ", allocation " << k << " fails";
                EXPECT_EQ(r.firstPass, clean.firstPass) << s.label << ", allocation " << k << " fails";
                EXPECT_EQ(r.records, clean.records) << s.label << ", allocation " << k << " fails";
            }
        }
    }
}
#endif

} // namespace
} // namespace fcdb::test

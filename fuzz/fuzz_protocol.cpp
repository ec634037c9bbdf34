// The whole host protocol over arbitrary bytes: the first 32 bytes choose how
// the host behaves (SoBreak answers, a save inside a break, the calls that
// follow the section, VwStreamReadRecord positions, the host's read size),
// the rest is the file. Every output event is checked as it arrives and every
// call's host calls are bounded (tests/robustness/ProtocolDriver.h); a
// problem aborts, which libFuzzer reports as a finding.
//
// A host whose reads give fewer bytes than asked, or whose refused seeks
// leave it at the end of the file, must get exactly what a plain host gets:
// such inputs run a second time with a plain host and the two must agree
// (one input in kSecondRunShare, by its bytes; fuzz/FuzzInput.h).
// The last policy byte may also fail one host call (a read, a seek, or a
// read that over-reports its count).
#include "FuzzInput.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace fcdb::test;
    fcdb::fuzz::ByteReader in(data, size);
    fcdb::fuzz::HostFault fault;
    const HostPolicy policy = fcdb::fuzz::decodePolicy(in, &fault);
    const std::vector<uint8_t> file = in.rest();
    DriverOptions options = fcdb::fuzz::fuzzOptions();
    if (fault.kind != 0) {
        // A failed or lying host call: only the checks that hold for any bytes.
        options.trueBytes = false;
        options.reportFields = false;
        options.faults = [&](MemHostIo &io) { fault.arm(io); };
        runProtocol(file, policy, options);
        return 0;
    }
    const bool compare = (policy.maxRead != 0 || policy.refusedSeekAtEnd) && fcdb::fuzz::secondRunFor(data, size);
    options.reportFields = compare;
    const RunReport r = runProtocol(file, policy, options);
    if (compare) {
        HostPolicy plain = policy;
        plain.maxRead = 0;
        plain.refusedSeekAtEnd = false;
        const RunReport base = runProtocol(file, plain, options);
        if (r.openResult != base.openResult || r.fields != base.fields || r.firstPass != base.firstPass ||
            r.records != base.records) {
            std::fprintf(stderr, "fcdb protocol: reads of at most %u bytes%s give open %d, %zu fields, %llu records; "
                                 "a plain host open %d, %zu fields, %llu records\n",
                         policy.maxRead, policy.refusedSeekAtEnd ? " and refused seeks at the end" : "",
                         r.openResult, r.fields.size(), static_cast<unsigned long long>(r.records), base.openResult,
                         base.fields.size(), static_cast<unsigned long long>(base.records));
            std::abort();
        }
    }
    return 0;
}

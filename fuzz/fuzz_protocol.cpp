// The whole host protocol over arbitrary bytes: the first 32 bytes choose how
// the host behaves (SoBreak answers, a save inside a break, the calls that
// follow the section, VwStreamReadRecord positions, the host's read size),
// the rest is the file. Every output event is checked as it arrives and every
// call's host calls are bounded (tests/robustness/ProtocolDriver.h); a
// problem aborts, which libFuzzer reports as a finding.
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fcdb::fuzz::ByteReader in(data, size);
    const fcdb::test::HostPolicy policy = fcdb::fuzz::decodePolicy(in);
    fcdb::test::DriverOptions options;
    options.abortOnProblem = true;
    fcdb::test::runProtocol(in.rest(), policy, options);
    return 0;
}

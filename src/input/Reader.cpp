#include "input/Reader.h"

namespace fcdb {

namespace {

// After a failed refill bufLeft stays negative and every later readByte
// lowers it once more; it is held here so that it can never wrap to positive.
constexpr int16_t kBufLeftFloor = -0x4000;

// A stream without an I/O object behaves as a host that refuses everything.
HostIo *hostIo(const FilterProc *p) { return p->stream != nullptr ? p->stream->io : nullptr; }

int32_t hostSeek(FilterProc *p, int32_t offset) {
    HostIo *io = hostIo(p);
    if (io == nullptr || io->seek == nullptr) return -1;
    return io->seek(io, 0, static_cast<uint32_t>(offset));
}

int failedRefill(FilterProc *p) {
    p->bufLen = 0;
    if (p->bufLeft < kBufLeftFloor) p->bufLeft = kBufLeftFloor;
    return -1;
}

} // namespace

int refill(FilterProc *p) {
    p->bufStart += p->bufLen;
    // A host that refuses the seek keeps its old position: reading now would
    // fill the buffer from elsewhere in the file. Count it as a failed read.
    if (hostSeek(p, static_cast<int32_t>(p->bufStart)) != 0) return failedRefill(p);

    HostIo *io = hostIo(p);
    if (io->read == nullptr) return failedRefill(p);
    // The host is never asked for more than the buffer holds, nor is a byte
    // beyond what was asked taken from it (a host that over-reports its count).
    const uint16_t asked = p->readSize < kBufferSize ? p->readSize : static_cast<uint16_t>(kBufferSize);
    uint32_t count = 0;
    const int32_t result = io->read(io, p->buffer, asked, &count);
    uint16_t got = static_cast<uint16_t>(count & 0xFFFFu);
    if (got > asked) got = asked;
    p->bufLen = got;
    if (result != 0 || got == 0) return failedRefill(p);

    p->bufNext = p->buffer + 1;
    p->bufLeft = static_cast<int16_t>(got - 1);
    return p->buffer[0];
}

int seekTo(FilterProc *p, int32_t offset) {
    const int64_t start = static_cast<int32_t>(p->bufStart);
    const int64_t len = p->bufLen;
    if (start <= offset && offset < start + len) {
        const int32_t inside = static_cast<int32_t>(offset - start);
        p->bufLeft = static_cast<int16_t>(len - inside);
        p->bufNext = p->buffer + inside;
        return 0;
    }
    p->bufStart = static_cast<uint32_t>(offset);
    p->bufLen = 0;
    p->bufLeft = 0;
    return hostSeek(p, offset) != 0 ? -1 : 0;
}

} // namespace fcdb

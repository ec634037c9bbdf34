// Small helpers shared by the database tests: expected host calls written by
// hand, and a FilterProc whose reader is aimed at a host without an open.
#ifndef FCDB_TEST_DATABASE_DBTESTSUPPORT_H
#define FCDB_TEST_DATABASE_DBTESTSUPPORT_H

#include "TestHost.h"
#include "filter/FilterProc.h"

#include <cstdint>
#include <vector>

namespace fcdb::test::dbt {

using Log = std::vector<IoEvent>;

inline IoEvent seekEv(uint32_t offset, int32_t result = 0) { return {IoEvent::Seek, offset, 0, 0, result}; }
inline IoEvent readEv(uint32_t at, uint32_t asked, uint32_t given, int32_t result = 0) {
    return {IoEvent::Read, at, asked, given, result};
}
// A refill of `asked` bytes at `at`: the reader seeks there, then reads.
inline void refillAt(Log &log, uint32_t at, uint32_t asked, uint32_t given) {
    log.push_back(seekEv(at));
    log.push_back(readEv(at, asked, given));
}

// Empties the reader and points it at `stream`, as an open's reset does.
inline void aimReader(FilterProc *p, HostStream *stream, uint16_t readSize = 512) {
    p->stream = stream;
    p->bufStart = 0;
    p->bufLen = 0;
    p->bufLeft = 0;
    p->readSize = readSize;
}

} // namespace fcdb::test::dbt

#endif

// Small helpers shared by the database tests: the shared test host's
// expected-call helpers under the names these tests use, and a FilterProc
// whose reader is aimed at a host without an open.
#ifndef FCDB_TEST_DATABASE_DBTESTSUPPORT_H
#define FCDB_TEST_DATABASE_DBTESTSUPPORT_H

#include "TestHost.h"
#include "filter/FilterProc.h"

#include <cstdint>
#include <vector>

namespace fcdb::test::dbt {

// The expected host calls, as the shared test host writes them.
using test::Log;
using test::readEv;
using test::refillAt;
using test::seekEv;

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

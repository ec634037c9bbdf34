// The protocol driver's own checks: a filter that misbehaves in one way is
// reported, and with the reason the driver gives for it. Each row replaces
// one entry point of the real filter (through DriverOptions::entry) by one
// that calls the real one and then does the wrong thing through the output
// routines the host installed, as a faulty filter would.
#include "DbBuilder.h"
#include "ProtocolDriver.h"
#include "TestHost.h"
#include "filter/Output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace fcdb::test {
namespace {

FieldDesc description(const char *name, uint32_t width) {
    FieldDesc d{};
    d.size = 68;
    d.displayWidth = width;
    std::snprintf(d.name, sizeof d.name, "%s", name);
    d.kind = 12;
    d.flags = 1;
    return d;
}

// The section as the filter gives it for the file below, or with one thing
// changed.
void section(FilterProc *p, const FieldDesc &field, bool end = true) {
    soSectionKind(p, 2, 0, 0);
    soSectionSetting(p, 84, 2415020, 1, 0);
    soBeginFields(p);
    soFieldDef(p, &field);
    if (end) soEndFields(p);
}

// One record of the file below, its value as given, then the breaks until the
// host says stop.
int32_t read(HostStream *, FilterProc *p, const char *value, uint32_t more = 0) {
    soFieldText(p, value, static_cast<uint32_t>(std::strlen(value)), more);
    if ((soBreak(p, BREAK_END_OF_RECORD, 8 * 128) & 0xFFFF) == 1) return 0;
    while ((soBreak(p, BREAK_END_OF_DATA, 0) & 0xFFFF) != 1) {
    }
    return 0;
}

struct Misbehaviour {
    const char *label;
    void (*change)(EntryPoints &);
    const char *reported;   // part of the first problem
};

const Misbehaviour kMisbehaviours[] = {
    {"an output call during the open",
     [](EntryPoints &e) {
         e.streamOpen = [](HostStream *s, void *a, void *b, StreamInfo *i, FilterProc *p) {
             const int32_t r = VwStreamOpen(s, a, b, i, p);
             soBeginFields(p);
             return r;
         };
     },
     "output calls after the open"},
    {"a section without its end",
     [](EntryPoints &e) {
         e.streamSection = [](HostStream *, FilterProc *p) {
             section(p, description("Name", 10), false);
             return 0;
         };
     },
     "is not kind, setting, begin, one description per field, end"},
    {"a colon in a field name",
     [](EntryPoints &e) {
         e.streamSection = [](HostStream *, FilterProc *p) {
             section(p, description("Na:me", 10));
             return 0;
         };
     },
     "character 58 in its name"},
    {"a width of 0",
     [](EntryPoints &e) {
         e.streamSection = [](HostStream *, FilterProc *p) {
             section(p, description("Name", 0));
             return 0;
         };
     },
     "width 0"},
    {"a reserved description byte set",
     [](EntryPoints &e) {
         e.streamSection = [](HostStream *, FilterProc *p) {
             FieldDesc d = description("Name", 10);
             d.reserved52[11] = 1;
             section(p, d);
             return 0;
         };
     },
     "FieldDesc bytes 52..63 not zero"},
    {"a second section with other fields",
     [](EntryPoints &e) {
         e.streamSection = [](HostStream *, FilterProc *p) {
             static int sections = 0;
             section(p, description(sections++ % 2 == 0 ? "Name" : "Other", 10));
             return 0;
         };
     },
     "other fields than the first time"},
    {"a control character in a value",
     [](EntryPoints &e) { e.streamRead = [](HostStream *s, FilterProc *p) { return read(s, p, "A\tB"); }; },
     "control character 9 in a value"},
    {"a value that begins with a blank",
     [](EntryPoints &e) { e.streamRead = [](HostStream *s, FilterProc *p) { return read(s, p, " Ann"); }; },
     "value begins with a blank"},
    {"a short chunk that says more follows",
     [](EntryPoints &e) { e.streamRead = [](HostStream *s, FilterProc *p) { return read(s, p, "Ann", 1); }; },
     "short chunk before more"},
    {"a record without its value",
     [](EntryPoints &e) {
         e.streamRead = [](HostStream *, FilterProc *p) {
             soBreak(p, BREAK_END_OF_RECORD, 8 * 128);
             return 0;
         };
     },
     "0 values, the file has 1 fields"},
    {"a read that goes on after the host said stop",
     [](EntryPoints &e) {
         e.streamRead = [](HostStream *s, FilterProc *p) {
             VwStreamRead(s, p);
             soBreak(p, BREAK_END_OF_DATA, 0);
             return 0;
         };
     },
     "returned after 2 breaks of which 2 said stop"},
    {"an open that walks on past its bound",
     [](EntryPoints &e) {
         e.streamOpen = [](HostStream *s, void *a, void *b, StreamInfo *i, FilterProc *p) {
             for (int k = 0; k < 100000; ++k) s->io->seek(s->io, 0, 0);
             return VwStreamOpen(s, a, b, i, p);
         };
     },
     "host calls (a walk that does not end)"},
    {"a record by position that delivers another record",
     [](EntryPoints &e) {
         e.streamReadRecord = [](HostStream *s, uint32_t at, FilterProc *p) { return VwStreamReadRecord(s, at - 128, p); };
     },
     "break value"},
};

TEST(ProtocolDriver, ReportsEachMisbehaviourOfTheFilter) {
    Db db = Db::v3({"Name"});
    db.record({"Ann"}).record({"Bo"});
    const Built b = db.build();
    HostPolicy policy;
    policy.stopMask = 0x0001;
    policy.positions = {b.recordOffset(1)};
    policy.ops = {HostOp::Read, HostOp::Section, HostOp::ReadRecord};

    ASSERT_TRUE(runProtocol(b.bytes, policy).problems.empty());
    for (const Misbehaviour &m : kMisbehaviours) {
        DriverOptions options;
        m.change(options.entry);
        const RunReport r = runProtocol(b.bytes, policy, options);
        ASSERT_FALSE(r.problems.empty()) << m.label << ": not reported";
        EXPECT_NE(r.problems.front().find(m.reported), std::string::npos)
            << m.label << ": reported as \"" << r.problems.front() << "\"";
    }
}

// And what is no misbehaviour (found by fuzz_protocol): VwStreamTell outside
// a break, after VwStreamReadRecord, tells where the reader stands, after the
// record's one field (version 2: the fields end at the first empty entry).
// The VwStreamRead that follows takes the four bytes there as a block header:
// the empty entry's length, a link to block 0, then a length of 0xFFFF, no
// following record; so the position stays as told, and the record's break
// reports it.
TEST(ProtocolDriver, AcceptsTheBreakAtAPositionTheFilterTold) {
    Db db = Db::v2({"Name"});
    db.record({"Ann", "", Entry::withLength(Coded::plain("x"), 0xFFFF)});
    const Built b = db.build();
    const uint32_t told = b.recordOffset(0) + 4 + 2 + 3;   // block header, length, "Ann"
    HostPolicy policy;
    policy.positions = {b.recordOffset(0)};
    policy.ops = {HostOp::ReadRecord, HostOp::Tell, HostOp::Read};
    const RunReport r = runProtocol(b.bytes, policy);
    ASSERT_EQ(r.openResult, 0);
    EXPECT_TRUE(r.problems.empty()) << r.problems.front();

    FilterSession s(b.bytes);
    ASSERT_EQ(s.open(), 0);
    s.readRecord(b.recordOffset(0));
    VwStreamTell(s.io().stream(), s.proc());
    s.out().clear();
    s.read();
    EXPECT_EQ(s.out().breaks().front(), (std::pair<uint32_t, uint32_t>{BREAK_END_OF_RECORD, told}));
}

} // namespace
} // namespace fcdb::test

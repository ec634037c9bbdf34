// Databases and a host policy that exercise the whole protocol, for the
// robustness tests of this folder (the fault sweeps, the threads).
#ifndef FCDB_TEST_ROBUSTNESS_SAMPLES_H
#define FCDB_TEST_ROBUSTNESS_SAMPLES_H

#include "DbBuilder.h"
#include "ProtocolDriver.h"

#include <string>
#include <vector>

namespace fcdb::test {

struct Sample {
    std::string label;
    Built built;
};

// Two databases of each layout, three records each: definitions, gaps and
// records over several blocks; shuffled chains with the form after the records.
inline std::vector<Sample> protocolSamples() {
    const std::string longText(300, 'n');
    std::vector<Sample> out;
    {
        Db db = Db::v3({"Name", "City"});
        db.record({"Ann", "Oslo"}).record({"Bo", "Rome"}).record({"Cy", "Nice"});
        out.push_back({"v3 three records", db.build()});
    }
    {
        Db db = Db::v3({"Name", "Notes", "Zip"}).fieldDefs({"W20", "W60", "W5"}).gapAfterForm(1).gapBefore(1, 2, 0x7F);
        db.record({"Ann", longText, "0150"}).record({"Bo", "A-\nB", ""}).record({"Cy", longText + longText, "9"});
        out.push_back({"v3 definitions, gaps, records over several blocks", db.build()});
    }
    {
        Db db = Db::v2({"Name", "City"});
        db.record({"Ann", "Oslo"}).record({"Bo", "Rome"}).record({"Cy", "Nice"});
        out.push_back({"v2 three records", db.build()});
    }
    {
        Db db = Db::v2({"Name", "Notes", "Zip"}).shuffleBlocks(11).formAfterRecords();
        db.record({"Ann", longText, "0150"}).record({"Bo", "A-\nB", "7"}).record({"Cy", longText + longText, "9"});
        out.push_back({"v2 shuffled chains over several blocks", db.build()});
    }
    return out;
}

// The host reads the records in two goes, saving the position in the first
// record break and coming back to it, reads one record by position, tells,
// seeks, and opens the file once more.
inline HostPolicy wholeProtocolPolicy(const Built &b) {
    HostPolicy p;
    p.stopMask = 0x0002;   // the second break says stop
    p.saveAtBreak = 0;
    p.positions = {b.recordOffset(1), b.recordOffset(0) + 5};
    p.ops = {HostOp::Read,   HostOp::Read, HostOp::ReadRecord, HostOp::Restore, HostOp::Read,
             HostOp::Tell,   HostOp::Seek, HostOp::ReadRecord, HostOp::Reopen,  HostOp::Read};
    return p;
}

} // namespace fcdb::test

#endif

// Writes the fuzzers' seed corpus: databases from the test builder (sound
// ones in both layouts, and the damaged shapes the filter must refuse or
// survive), each behind a host policy, into <dir>/fuzz_protocol/ (and the
// databases alone, with more that are hard on the writers, into
// <dir>/fuzz_host/), and structured descriptions into <dir>/fuzz_structured/.
//
//   fcdb_fuzz_seeds fuzz/corpus
#include "FuzzInput.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace fcdb::test;
using fcdb::fuzz::PolicyPlan;
using fcdb::fuzz::StructuredPlan;
namespace fs = std::filesystem;

int written = 0;

void write(const fs::path &dir, const std::string &name, const std::vector<uint8_t> &bytes) {
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ++written;
}

void protocolSeed(const fs::path &dir, const std::string &name, const std::vector<uint8_t> &file,
                  const PolicyPlan &policy = {}) {
    std::vector<uint8_t> bytes = fcdb::fuzz::encodePolicy(policy);
    bytes.insert(bytes.end(), file.begin(), file.end());
    write(dir / "fuzz_protocol", name, bytes);
    write(dir / "fuzz_host", name, file);   // the host fuzzer takes the file alone
}

Db people(Db db) {
    return db.record({"Ann", "Oslo"}).record({"Bo", "Rome"}).record({"Cy", "Nice"});
}

std::vector<uint32_t> recordBlocks(const Built &b) {
    std::vector<uint32_t> out;
    for (const auto &r : b.layout.recordBlocks) out.push_back(static_cast<uint32_t>(r.front()));
    return out;
}

void protocolSeeds(const fs::path &dir) {
    using Op = HostOp;
    const std::string longText(300, 'x');

    protocolSeed(dir, "v3-people", people(Db::v3({"Name", "City"})).build().bytes);
    protocolSeed(dir, "v2-people", people(Db::v2({"Name", "City"})).build().bytes);

    {   // breaks answered in turn, a save in the second record break, a restore
        PolicyPlan p;
        p.stopMask = 0x5555;
        p.saveAtBreak = 2;
        p.ops = {Op::Read, Op::Read, Op::Restore, Op::Read, Op::Read};
        Db db = people(Db::v3({"Name", "City"})).fieldDefs({"W25", "w3"});
        protocolSeed(dir, "v3-defs-save-restore", db.build().bytes, p);
        protocolSeed(dir, "v2-save-restore", people(Db::v2({"Name", "City"})).build().bytes, p);
    }
    {   // records over several chained blocks, read by position
        Db db = Db::v2({"Name", "Notes"}).shuffleBlocks(7);
        db.record({"Ann", longText}).record({"Bo", longText + "\n" + longText}).record({"Cy", "-"});
        const Built b = db.build();
        PolicyPlan p;
        p.blockPositions = recordBlocks(b);
        p.ops = {Op::ReadRecord, Op::Read, Op::ReadRecord, Op::Tell, Op::Seek, Op::Read, Op::ReadRecord};
        protocolSeed(dir, "v2-shuffled-long-readrecord", b.bytes, p);
    }
    {   // gaps between version 3 runs, a new open on the same block
        Db db = people(Db::v3({"Name", "City"})).gapAfterForm(2, 0x00).gapBefore(1, 3, 0x7F).gapBefore(3, 1, 0x01);
        PolicyPlan p;
        p.ops = {Op::Read, Op::Reopen, Op::Read};
        protocolSeed(dir, "v3-gaps-reopen", db.build().bytes, p);
    }
    {
        PolicyPlan p;
        p.highBits = true;
        p.endOfDataGoOn = 2;
        p.stopMask = 0x0002;
        p.ops = {Op::Read, Op::Read, Op::Section, Op::Read};
        protocolSeed(dir, "v2-form-after-records-highbits", people(Db::v2({"Name", "City"})).formAfterRecords().build().bytes, p);
    }
    {   // 32,768 fields: every loop over the fields must end
        Db db = Db::v3({"A"}).fieldCount(0x8000);
        db.record({"x"});
        PolicyPlan p;
        p.budget = 2;
        protocolSeed(dir, "v3-32768-fields", db.build().bytes, p);
    }
    {   // header record counts above the chain's records
        Built b = people(Db::v2({"Name", "City"})).recordCount(0x8000).build();
        protocolSeed(dir, "v2-count-8000", b.bytes);
        b.setWord(6, 0xFFFF);
        protocolSeed(dir, "v2-count-ffff", b.bytes);
    }
    {   // refused by the header, by the signature, by the structure
        protocolSeed(dir, "v3-count-0", people(Db::v3({"Name", "City"})).recordCount(0).build().bytes);
        Built noForm = people(Db::v3({"Name", "City"})).build();
        noForm.setKind(noForm.layout.formBlocks.front(), 0x00);
        protocolSeed(dir, "v3-no-form-run", noForm.bytes);
        protocolSeed(dir, "empty", {});
        Built loop = people(Db::v2({"Name", "City"})).build();
        loop.setLink(loop.layout.recordBlocks[1].back(), static_cast<uint16_t>(loop.layout.recordBlocks[0].front()));
        protocolSeed(dir, "v2-chain-loop", loop.bytes);
        Built runLie = people(Db::v3({"Name", "City"})).build();
        runLie.setRunLength(runLie.layout.recordBlocks[2].front(), 5);
        protocolSeed(dir, "v3-run-over-end", runLie.bytes);
    }
    {   // a form with fewer items than fields: the cursor steps past the form chain
        Db db = Db::v2({"Name"}).shuffleBlocks(3);
        db.record({"Ann", "Oslo", "Zip"}).record({"Bo", "Rome", "Zap"});
        PolicyPlan p;
        p.refusedSeekAtEnd = true;
        protocolSeed(dir, "v2-short-form", db.build().bytes, p);
        p.refusedSeekAtEnd = false;
        protocolSeed(dir, "v2-short-form-keep", db.build().bytes, p);
    }
    {
        Db db = people(Db::v3({"Name", "City"})).fieldDefs({"W12", "W40"}).fieldDefsFirst();
        protocolSeed(dir, "v3-defs-first", db.build().bytes);
        protocolSeed(dir, "v3-read-as-v2", people(Db::v3({"Name", "City"})).versionChar('2').build().bytes);
    }
    {   // coded text of every kind, in both layouts, at odd host read sizes
        std::vector<Entry> values{Entry(Coded::plain("A-\nB \n C")), Entry(Coded::attributed(0xE9, 0x08)),
                                  Entry(Coded::attributed(0xC1, 0x48, 0x01) + Coded::plain("z")),
                                  Entry(Coded::attributed(0xA0, 0x00) + Coded::attributed(0x8D, 0x00) + Coded::plain("\tq")),
                                  Entry::withLength(Coded::plain("lie"), 0x8000), Entry(std::string(1100, 'k'))};
        for (int v : {2, 3}) {
            Db db = v == 3 ? Db::v3({"A", "B", "C", "D", "E", "F"}) : Db::v2({"A", "B", "C", "D", "E", "F"});
            db.formItem(Entry(Coded::plain("Enter ") + Coded::linkMark())).record(values).record(values);
            for (uint8_t rs = 0; rs < 4; ++rs) {
                PolicyPlan p;
                p.readSizeChoice = rs;
                protocolSeed(dir, "v" + std::to_string(v) + "-coded-read" + std::to_string(rs), db.build().bytes, p);
            }
        }
    }
    {   // more than 256 fields: widths from the default beyond field 255
        std::vector<std::string> names;
        std::vector<Entry> values;
        for (int i = 0; i < 300; ++i) {
            names.push_back("F" + std::to_string(i));
            values.emplace_back(std::to_string(i));
        }
        Db db = Db::v3(names);
        db.record(values);
        protocolSeed(dir, "v3-300-fields", db.build().bytes);
    }
    {   // one host call fails or lies
        const char *kinds[] = {"", "failed-read", "refused-seek", "over-report"};
        for (uint8_t kind = 1; kind <= 3; ++kind)
            for (int v : {2, 3}) {
                PolicyPlan p;
                p.fault = {kind, static_cast<uint8_t>(kind * 4 + v)};
                p.saveAtBreak = 1;
                p.ops = {Op::Read, Op::Restore, Op::Read};
                const Built b = people(v == 3 ? Db::v3({"Name", "City"}) : Db::v2({"Name", "City"})).build();
                protocolSeed(dir, "v" + std::to_string(v) + "-" + kinds[kind], b.bytes, p);
            }
    }
    {   // a raw position, a cut last block
        PolicyPlan p;
        p.ops = {Op::SetRaw, Op::Read, Op::Seek, Op::Read};
        p.raw = {0x80, 0x04, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
        protocolSeed(dir, "v3-raw-position", people(Db::v3({"Name", "City"})).build().bytes, p);
        Built cut = people(Db::v3({"Name", "City"})).build();
        cut.truncate(cut.bytes.size() - 60);
        protocolSeed(dir, "v3-cut-last-block", cut.bytes);
    }
}

// Databases for the host fuzzer whose text is hard on the writers: code
// page letters, commas, quotes and bars, values wider than their column and
// at the filter's limit, empty and repeated names (in any case), a name
// SQLite keeps for itself, columns of width 1.
void hostSeeds(const fs::path &dir) {
    const fs::path out = dir / "fuzz_host";
    const std::vector<Entry> awkward{"Z\x89\x94 \x8Erger", "a, b", "say \"hi\"", "x | y", "\"", ",",
                                     std::string(1024, 'w'), "Stra\xE1" "e"};
    for (int v : {2, 3}) {
        const std::string tag = "host-v" + std::to_string(v);
        const std::vector<std::string> names{"Name", "name", "", "NAME", "field_3", "sqlite_x", "Stra\xE1" "e",
                                             "\"q\""};
        Db db = v == 3 ? Db::v3(names) : Db::v2(names);
        if (v == 3) db.fieldDefs({"W1", "W3", "W250", "W12", "w2", "W40", "W1", "W6"});
        db.record(awkward).record({"", "", "", "", "", "", "", ""}).record({"B\x82" "b", "1,5", "-", "\x81", "", "k", "", "q"});
        write(out, tag + "-awkward", db.build().bytes);
        Db one = v == 3 ? Db::v3({"Only"}) : Db::v2({"Only"});
        one.record({std::string(300, 'a') + ", \"" + std::string(300, 'b')}).record({"b"});
        write(out, tag + "-one-field", one.build().bytes);
    }
}

void structuredSeeds(const fs::path &dir) {
    const fs::path out = dir / "fuzz_structured";
    auto seed = [&](const std::string &name, const StructuredPlan &s, const PolicyPlan &p = {},
                    const std::vector<uint8_t> &damage = {}) {
        write(out, name, fcdb::fuzz::encodeStructured(s, p, damage));
    };
    StructuredPlan small;
    small.names = {0, 1};
    small.records = {{0, 2}, {3, 4}, {5, 8}};
    for (bool v3 : {true, false}) {
        const std::string tag = v3 ? "v3" : "v2";
        StructuredPlan s = small;
        s.version3 = v3;
        seed(tag + "-small", s);
        s.swapOrder = true;
        s.gapOrShuffle = true;
        s.shuffleSeed = 9;
        s.gaps = {0x80 | 0x01, 0, 0x80 | (2 << 2)};
        seed(tag + "-swapped-gaps", s);

        StructuredPlan wide;
        wide.version3 = v3;
        wide.fieldDefs = v3;
        wide.linkItem = true;
        wide.names = {0, 1, 2, 3, 4, 5, 7, 8};
        wide.records = {{6, 7, 9, 10, 11, 12, 13, 14}, {15, 16, 0, 2, 3, 4, 5, 8}};
        seed(tag + "-wide-values", wide);

        PolicyPlan p;
        p.stopMask = 0x0003;
        p.saveAtBreak = 1;
        p.blockPositions = {8, 9, 10, 11};
        p.ops = {HostOp::Read, HostOp::ReadRecord, HostOp::Read, HostOp::Restore, HostOp::Read, HostOp::Reopen,
                 HostOp::Read};
        StructuredPlan ps = small;
        ps.version3 = v3;
        seed(tag + "-policy", ps, p);

        StructuredPlan liars = small;
        liars.version3 = v3;
        liars.records = {{17, 0}, {18, 1}, {19, 2}};
        seed(tag + "-lying-lengths", liars);

        // Damage: a link or kind, a run length or next-record word, a header
        // word, an entry length, a coded character, a loop, a cut.
        StructuredPlan d = small;
        d.version3 = v3;
        seed(tag + "-damage-kind", d, {}, {0, 3, 7});
        seed(tag + "-damage-run", d, {}, {1, 4, 10});
        seed(tag + "-damage-header", d, {}, {2, 2, 5});
        seed(tag + "-damage-length", d, {}, {8, 5, 0, 4});
        seed(tag + "-damage-coded", d, {}, {9, 5, 3, 0x41, 4});
        seed(tag + "-damage-loop", d, {}, {10, 1, 1});
        seed(tag + "-damage-cut", d, {}, {4, 40, 1});
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
        return 2;
    }
    const fs::path dir = argv[1];
    protocolSeeds(dir);
    hostSeeds(dir);
    structuredSeeds(dir);
    std::printf("%d seeds written under %s\n", written, dir.c_str());
    return 0;
}

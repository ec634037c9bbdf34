// The repair of damaged databases: each row a database from the builder, one
// damage or several, the records that must come back (exactly, read through
// the filter from the rebuilt image), and the report line.
#include "fcdbhost/Salvage.h"

#include "DbBuilder.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace fcdb::host {
namespace {

using test::Built;
using test::Db;
using Records = std::vector<std::vector<std::string>>;

const std::string kLong(300, 'n');   // a value over three blocks

// Five records; the second and the fourth take three blocks each.
//   version 3: header 0-7, form 8, records 9 | 10-12 | 13 | 14-16 | 17
//   version 2: header 0, form 1, records 2 | 3-5 | 6 | 7-9 | 10
Db people(Db db) {
    return db.record({"Ann", "Oslo", "one"})
        .record({"Bo", "Rome", kLong})
        .record({"Cy", "Nice", "three"})
        .record({"Di", "Bern", kLong + "4"})
        .record({"Ed", "Linz", "five"});
}
Db peopleV3() { return people(Db::v3({"Name", "City", "Notes"})); }
Db peopleV2() { return people(Db::v2({"Name", "City", "Notes"})); }

const Records &peopleValues() {
    static const Records values = {{"Ann", "Oslo", "one"},
                                   {"Bo", "Rome", kLong},
                                   {"Cy", "Nice", "three"},
                                   {"Di", "Bern", kLong + "4"},
                                   {"Ed", "Linz", "five"}};
    return values;
}

Records pick(const std::vector<size_t> &which) {
    Records r;
    for (size_t i : which) r.push_back(peopleValues()[i]);
    return r;
}

std::vector<std::string> names(const test::Conversion &c) {
    std::vector<std::string> n;
    for (const auto &f : c.fields) n.push_back(f.name);
    return n;
}

struct Case {
    const char *label;
    std::function<Built()> damaged;
    std::vector<size_t> back;              // the records that come back, exactly
    std::string line;                      // describeSalvage
    std::vector<std::string> fieldNames = {"Name", "City", "Notes"};
    size_t warnings = 0;
    bool filterOpens = false;              // the filter reads the damaged file by itself
};

void expectSalvaged(const Case &c) {
    SCOPED_TRACE(c.label);
    const Built file = c.damaged();
    EXPECT_EQ(test::convertFile(file.bytes).openResult == 0, c.filterOpens);
    const Salvaged s = salvage(file.bytes);
    EXPECT_EQ(describeSalvage(s.report), c.line);
    EXPECT_EQ(s.report.warnings.size(), c.warnings) << (s.report.warnings.empty() ? "" : s.report.warnings[0]);
    if (c.back.empty()) {
        EXPECT_TRUE(s.image.empty());
        return;
    }
    const test::Conversion got = test::convertFile(s.image);
    ASSERT_EQ(got.openResult, 0);
    EXPECT_EQ(names(got), c.fieldNames);
    EXPECT_EQ(got.records, pick(c.back));
    ASSERT_EQ(s.report.kept.size(), c.back.size());
    for (size_t i = 0; i < c.back.size(); ++i)
        EXPECT_EQ(s.report.kept[i], file.layout.recordBlocks[c.back[i]].front()) << "kept record " << i;
}

const std::vector<std::string> kRebuilt = {"field_1", "field_2", "field_3"};

TEST(Salvage, Version3DamagedOneWayAtATime) {
    const std::vector<Case> cases = {
        {"cut inside the fourth record", [] { return peopleV3().build().truncate(16 * 128); }, {0, 1, 2},
         "salvaged 3 of 5 records; record 4 lost: blocks 14-15 cut off by the end of the file; "
         "1 record counted in the header was not found", {"Name", "City", "Notes"}, 1},
        {"cut after the third record", [] { return peopleV3().build().truncate(14 * 128); }, {0, 1, 2},
         "salvaged 3 of 5 records; 2 records counted in the header were not found", {"Name", "City", "Notes"}, 1},
        {"cut inside a block", [] { return peopleV3().build().truncate(17 * 128 + 50); }, {0, 1, 2, 3},
         "salvaged 4 of 5 records; 1 record counted in the header was not found", {"Name", "City", "Notes"}, 2},
        {"a further block of another kind", [] { return peopleV3().build().setKind(11, 0x00); }, {0, 2, 3, 4},
         "salvaged 4 of 5 records; record 2 lost: blocks 10-11 damaged (a block of the run has another kind)"},
        {"a further block marked as a record's first", [] { return peopleV3().build().setKind(11, 0x81); },
         {0, 2, 3, 4},
         "salvaged 4 of 6 records; records 2 and 3 lost: blocks 10-12 damaged (the run length reaches into the next run)",
         {"Name", "City", "Notes"}, 1},
        {"a run length into the next run", [] { return peopleV3().build().setRunLength(13, 3); }, {0, 1, 3, 4},
         "salvaged 4 of 5 records; record 3 lost: block 13 damaged (the run length reaches into the next run)"},
        {"a run length past the end", [] { return peopleV3().build().setRunLength(17, 9); }, {0, 1, 2, 3},
         "salvaged 4 of 5 records; record 5 lost: block 17 cut off by the end of the file"},
        {"a run length of 0", [] { return peopleV3().build().setRunLength(9, 0); }, {1, 2, 3, 4},
         "salvaged 4 of 5 records; record 1 lost: block 9 damaged (the run length is 0)", {"Name", "City", "Notes"}, 0,
         true},
        {"a run length too short for the values", [] { return peopleV3().build().setRunLength(14, 2); },
         {0, 1, 2, 4}, "salvaged 4 of 5 records; record 4 lost: blocks 14-15 damaged (the values do not fit the blocks)",
         {"Name", "City", "Notes"}, 0, true},
        {"a header record count too high", [] { return peopleV3().build().setWord(6, 7); }, {0, 1, 2, 3, 4},
         "salvaged 5 of 7 records; 2 records counted in the header were not found"},
        {"a header record count too low", [] { return peopleV3().build().setWord(6, 2); }, {0, 1, 2, 3, 4},
         "salvaged 5 of 5 records", {"Name", "City", "Notes"}, 1},
        {"a header last block too low", [] { return peopleV3().build().setWord(2, 13); }, {0, 1, 2, 3, 4},
         "salvaged 5 of 5 records", {"Name", "City", "Notes"}, 1},
        {"a header last block past the end", [] { return peopleV3().build().setWord(2, 40); }, {0, 1, 2, 3, 4},
         "salvaged 5 of 5 records", {"Name", "City", "Notes"}, 1},
        {"a header form block that is no form", [] { return peopleV3().build().setWord(0, 13); }, {0, 1, 2, 3, 4},
         "salvaged 5 of 5 records", {"Name", "City", "Notes"}, 1},
        {"a form of another kind", [] { return peopleV3().build().setKind(8, 0x00); }, {0, 1, 2, 3, 4},
         "salvaged 5 of 5 records", kRebuilt, 1},
        {"a form block taken for a record", [] { return peopleV3().build().setKind(8, 0x81); }, {0, 1, 2, 3, 4},
         "salvaged 5 of 6 records; record 1 lost: block 8 damaged (the header names the block for the form or the "
         "field definitions)", kRebuilt, 2},
        {"a field-definition run into the first record",
         [] { return peopleV3().fieldDefs({"W20", "W5", "W30"}).build().setRunLength(9, 2); }, {0, 1, 2, 3, 4},
         "salvaged 5 of 5 records", {"Name", "City", "Notes"}, 1},
    };
    for (const Case &c : cases) expectSalvaged(c);
}

TEST(Salvage, Version3DamagedSeveralWays) {
    const std::vector<Case> cases = {
        {"cut, a wrong kind and a wrong count",
         [] { return peopleV3().build().setKind(11, 0x03).setWord(6, 9).truncate(16 * 128 + 3); }, {0, 2},
         "salvaged 2 of 9 records; record 2 lost: blocks 10-11 damaged (a block of the run has another kind); "
         "record 4 lost: blocks 14-15 cut off by the end of the file; 5 records counted in the header were not found",
         {"Name", "City", "Notes"}, 2},
        {"no form, and two neighbours lost",
         [] { return peopleV3().build().setKind(8, 0x7F).setRunLength(9, 2).setKind(12, 0x00); }, {2, 3, 4},
         "salvaged 3 of 5 records; record 1 lost: block 9 damaged (the run length reaches into the next run); "
         "record 2 lost: blocks 10-12 damaged (a block of the run has another kind)", kRebuilt, 1},
        {"nothing whole", [] { return peopleV3().build().truncate(9 * 128); }, {},
         "nothing could be salvaged: no record is intact; 5 records counted in the header were not found", {}, 1},
        {"no signature", [] { return peopleV3().build().setByte(10, 'X'); }, {},
         "nothing could be salvaged: it has no First Choice signature, so it may not be a database at all", {}, 0},
    };
    for (const Case &c : cases) expectSalvaged(c);
}

TEST(Salvage, Version2DamagedOneWayAtATime) {
    const std::vector<Case> cases = {
        {"cut inside the fourth record", [] { return peopleV2().build().truncate(9 * 128); }, {0, 1, 2},
         "salvaged 3 of 5 records; record 4 lost: blocks 7-8 cut off by the end of the file; "
         "1 record counted in the header was not found", {"Name", "City", "Notes"}, 1},
        {"a link outside the file", [] { return peopleV2().build().setLink(4, 0x9000); }, {0, 2, 3, 4},
         "salvaged 4 of 5 records; record 2 lost: blocks 3-4 damaged (a link points outside the file)"},
        {"a link to the header block", [] { return peopleV2().build().setLink(3, 0); }, {0, 2, 3, 4},
         "salvaged 4 of 5 records; record 2 lost: block 3 damaged (a link points outside the file)"},
        {"a link back into its own chain", [] { return peopleV2().build().setLink(5, 3); }, {0, 2, 3, 4},
         "salvaged 4 of 5 records; record 2 lost: blocks 3-5 damaged (a link points back into the chain)"},
        {"a link into another record's chain", [] { return peopleV2().build().setLink(6, 8); }, {0, 1, 4},
         "salvaged 3 of 5 records; records 3 and 4 lost: blocks 6-9 damaged (a block is also in another chain)"},
        {"a link into the form", [] { return peopleV2().build().setLink(10, 1); }, {0, 1, 2, 3},
         "salvaged 4 of 5 records; record 5 lost: blocks 1, 10 damaged (a block is also in another chain)", kRebuilt, 1},
        {"a record chain that ends early", [] { return peopleV2().build().setWord(6 * 128 + 2, 0xFFFF); },
         {0, 1, 2}, "salvaged 3 of 5 records; 2 records counted in the header were not found",
         {"Name", "City", "Notes"}, 0, true},
        {"a link into a chain the record chain no longer reaches",
         [] { return peopleV2().build().setWord(6 * 128 + 2, 0xFFFF).setLink(4, 9); }, {0, 2},
         "salvaged 2 of 5 records; record 2 lost: blocks 3-4, 9 damaged (another block links to one of its blocks as "
         "well); 2 records counted in the header were not found", {"Name", "City", "Notes"}, 0, true},
        {"a record chain that comes back", [] { return peopleV2().build().setWord(6 * 128 + 2, 2); }, {0, 1, 2},
         "salvaged 3 of 5 records; 2 records counted in the header were not found", {"Name", "City", "Notes"}, 1},
        {"a header record count too low", [] { return peopleV2().build().setWord(6, 3).setLink(1, 0x7000); },
         {0, 1, 2, 3, 4}, "salvaged 5 of 5 records", kRebuilt, 2},
        {"a form chain out of the file", [] { return peopleV2().build().setLink(1, 0x7000); }, {0, 1, 2, 3, 4},
         "salvaged 5 of 5 records", kRebuilt, 1},
        {"no form block in the header", [] { return peopleV2().build().setWord(0, 0xFFFF); }, {0, 1, 2, 3, 4},
         "salvaged 5 of 5 records", kRebuilt, 1},
    };
    for (const Case &c : cases) expectSalvaged(c);
}

TEST(Salvage, Version2DamagedSeveralWays) {
    const std::vector<Case> cases = {
        {"a link out, a chain into itself and a cut",
         [] { return peopleV2().build().setLink(4, 0x9000).setLink(8, 7).truncate(10 * 128); }, {0, 2},
         "salvaged 2 of 5 records; record 2 lost: blocks 3-4 damaged (a link points outside the file); "
         "record 4 lost: blocks 7-8 damaged (a link points back into the chain); "
         "1 record counted in the header was not found", {"Name", "City", "Notes"}, 1},
    };
    for (const Case &c : cases) expectSalvaged(c);

    // Shuffled chains: the blocks are anywhere, the records come back the same.
    Built b = peopleV2().shuffleBlocks(5).build();
    b.setLink(b.layout.recordBlocks[1][1], 0x8123).setWord(6, 9);
    const Salvaged s = salvage(b.bytes);
    EXPECT_EQ(describeSalvage(s.report).substr(0, 43), "salvaged 4 of 9 records; record 2 lost: blo");
    EXPECT_EQ(test::convertFile(s.image).records, pick({0, 2, 3, 4}));
}

// The field count of a version 2 file is that of its first record: when
// that record is lost, the next intact one counts the fields.
TEST(Salvage, Version2CountsTheFieldsInTheFirstIntactRecord) {
    Db db = Db::v2({"Name", "City", "Notes"});
    db.record({"Ann", "Oslo", "one"}).record({"Bo", "", "two"}).record({"Cy", "Nice", "three"});
    Built b = db.build();
    b.setLink(b.layout.recordBlocks[0][0], 0x9000).setLink(b.layout.formBlocks[0], 0x9000);
    const Salvaged s = salvage(b.bytes);
    EXPECT_EQ(s.report.fields, 1u);
    const test::Conversion c = test::convertFile(s.image);
    EXPECT_EQ(names(c), std::vector<std::string>{"field_1"});
    EXPECT_EQ(c.records, (Records{{"Bo"}, {"Cy"}}));
}

// Block numbers reach 32768 blocks: a rebuilt form larger than the one it
// replaces takes the room of the last records.
TEST(Salvage, ARebuiltFormThatNeedsMoreRoomCostsTheLastRecords) {
    Db db = Db::v3(std::vector<std::string>(40, "X"));   // a form of 2 blocks; rebuilt, it takes 6
    std::vector<test::Entry> values(40, test::Entry(""));
    values[0] = "r";
    for (int i = 0; i < 32758; ++i) db.record(values);
    Built b = db.build();
    ASSERT_EQ(b.bytes.size(), 32768u * 128);
    const Salvaged s = salvage(b.setKind(8, 0x00).bytes);
    EXPECT_EQ(describeSalvage(s.report), "salvaged 32754 of 32758 records; records 32755 to 32758 lost: blocks "
                                         "32764-32767 left out (no room for the rebuilt form)");
    const test::Conversion c = test::convertFile(s.image);
    EXPECT_EQ(c.records.size(), 32754u);
    EXPECT_EQ(c.fields.back().name, "field_40");
}

// An intact file comes out of its image exactly as out of itself: names,
// widths and every value.
TEST(Salvage, AnIntactFileComesBackAsItIs) {
    const std::vector<std::pair<const char *, Built>> files = {
        {"v3", peopleV3().build()},
        {"v3 with definitions and gaps",
         peopleV3().fieldDefs({"W20", "W5", "W30"}).gapAfterForm(2).gapBefore(2, 1, 0x7F).gapBefore(5, 2).build()},
        {"v3 definitions first", peopleV3().fieldDefs({"W2", "", "w40"}).fieldDefsFirst().build()},
        {"v2", peopleV2().build()},
        {"v2 shuffled, form last", peopleV2().shuffleBlocks(3).formAfterRecords().build()},
    };
    for (const auto &[label, file] : files) {
        SCOPED_TRACE(label);
        const test::Conversion original = test::convertFile(file.bytes);
        ASSERT_EQ(original.openResult, 0);
        const Salvaged s = salvage(file.bytes);
        EXPECT_EQ(describeSalvage(s.report), "salvaged 5 of 5 records");
        EXPECT_TRUE(s.report.warnings.empty()) << s.report.warnings.front();
        const test::Conversion rebuilt = test::convertFile(s.image);
        EXPECT_EQ(rebuilt.fields, original.fields);
        EXPECT_EQ(rebuilt.records, original.records);
    }
}

std::vector<uint8_t> readFile(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Databases written by the real program, cut at every block boundary and at
// odd offsets: every record that lies wholly before the cut comes back with
// exactly its values, none after it, and the counts add up.
TEST(Salvage, RealDatabasesCutShort) {
    const std::filesystem::path dir = FCDB_REALDB_DIR;
    for (const char *name : {"CUST.FOL", "ACCENT.FOL"}) {
        SCOPED_TRACE(name);
        if (!std::filesystem::exists(dir / name)) {
            GTEST_SKIP() << "no real databases at " << dir;
        }
        const std::vector<uint8_t> whole = readFile(dir / name);
        const test::Conversion original = test::convertFile(whole);
        ASSERT_EQ(original.openResult, 0);
        // Each record's run (version 3): its first block and its end offset.
        std::vector<std::pair<int32_t, size_t>> runs;
        int32_t formEnd = 0;
        for (size_t b = 8; b < whole.size() / 128; ++b) {
            const uint8_t kind = whole[b * 128];
            const size_t length = whole[b * 128 + 2] | (whole[b * 128 + 3] << 8);
            if (kind == 0x81) runs.push_back({static_cast<int32_t>(b), (b + length) * 128});
            if (kind == 0x82) formEnd = static_cast<int32_t>(b + length);
        }
        ASSERT_EQ(runs.size(), original.records.size());

        std::vector<size_t> cuts;
        for (size_t at = 0; at <= whole.size(); at += 128) cuts.push_back(at);
        for (size_t odd : {1u, 17u, 33u, 127u, 1025u, 1100u, 1500u, 2000u}) cuts.push_back(odd);
        for (size_t cut : cuts) {
            if (cut > whole.size()) continue;
            SCOPED_TRACE("cut at " + std::to_string(cut));
            const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
            const Salvaged s = salvage(part);
            Records before;
            for (size_t i = 0; i < runs.size(); ++i)
                if (runs[i].second <= cut) before.push_back(original.records[i]);
            EXPECT_EQ(s.report.kept.size(), before.size());
            if (cut >= 18) {
                EXPECT_EQ(s.report.total(), original.records.size());
                EXPECT_EQ(s.report.kept.size() + s.report.lost.size() + (s.report.recordsInHeader - s.report.recordsFound),
                          original.records.size());
            }
            if (before.empty()) {
                EXPECT_TRUE(s.image.empty());
                continue;
            }
            const test::Conversion got = test::convertFile(s.image);
            ASSERT_EQ(got.openResult, 0);
            EXPECT_EQ(got.records, before);
            EXPECT_EQ(s.report.formRebuilt, static_cast<size_t>(formEnd) * 128 > cut);
            if (!s.report.formRebuilt) {
                EXPECT_EQ(got.fields, original.fields);
            }
        }
    }
}

} // namespace
} // namespace fcdb::host

// --salvage, --salvage-always and --report, run as a user runs them: what a
// damaged file gives, what is said about it, what a good file gives (the
// same as without the switch), and the report of a batch.
#include "CliHarness.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace fcdb::clitest {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Three records; the second takes two blocks (version 3: form 8, records 9 | 10-11 | 12).
test::Db threeV3() {
    return test::Db::v3({"Name", "Notes"})
        .record({"Ann", "one"})
        .record({"Bo", std::string(150, 'b')})
        .record({"Cy", "three"});
}

std::vector<nlohmann::json> jsonLines(const std::string &text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST_F(CliTest, SalvageGivesTheIntactRecordsOfARefusedFile) {
    write("cut.FOL", threeV3().build().truncate(11 * 128).bytes);
    const Result plain = fcdb({"export", "cut.FOL"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.out, "");

    const Result r = fcdb({"export", "--salvage", "cut.FOL"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(parseCsv(r.out), (Rows{{"Name", "Notes"}, {"Ann", "one"}}));
    EXPECT_EQ(r.err,
              "fcdb: cut.FOL: salvaged 1 of 3 records; record 2 lost: block 10 cut off by the end of the file; 1 record "
              "counted in the header was not found\n"
              "fcdb: warning: cut.FOL: the file ends at block 10, before block 12, the last one its header names: it "
              "has been cut short\n");

    // A lost form: the fields get names of their own, and info shows them.
    write("noform.FOL", threeV3().build().setKind(8, 0x00).bytes);
    const Result info = fcdb({"info", "--salvage", "noform.FOL"});
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("      1     10  text              none      field_1\n"
                             "      2     10  text              none      field_2\n"), std::string::npos) << info.out;
    EXPECT_EQ(info.err, "fcdb: noform.FOL: salvaged 3 of 3 records\n"
                        "fcdb: warning: noform.FOL: no form was found: the fields are named field_1 to field_2\n");
}

TEST_F(CliTest, SalvageSaysWhenNothingCouldBeSalvaged) {
    write("header.FOL", threeV3().build().truncate(9 * 128).bytes);
    write("text.FOL", std::vector<uint8_t>(300, 'A'));
    const Result r = fcdb({"export", "--quiet", "-o", "out/", "--salvage", "header.FOL", "text.FOL"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fcdb: header.FOL: nothing could be salvaged: no record is intact; 3 records counted in the header "
                     "were not found\n"
                     "fcdb: text.FOL: nothing could be salvaged: it has no First Choice signature, so it may not be a "
                     "database at all\n");
    EXPECT_EQ(listing("out"), std::vector<std::string>{});
}

// A file the filter opens comes out byte for byte as without the switch,
// in every format; --salvage-always rebuilds it and gives the same.
TEST_F(CliTest, SalvageLeavesAGoodFileAsItIs) {
    write("v3.FOL", threeV3().fieldDefs({"W12", "W40"}).gapBefore(1, 2).build().bytes);
    write("v2.FOL", test::Db::v2({"Name", "City"}).record({"Ann", "Oslo"}).record({"Bo", "Rome"}).shuffleBlocks(4).build().bytes);
    for (const auto &[file, records] : {std::pair<std::string, std::string>{"v3.FOL", "3"}, {"v2.FOL", "2"}}) {
        for (const std::string format : {"csv", "jsonl", "table"}) {
            SCOPED_TRACE(file + " " + format);
            const Result plain = fcdb({"export", "-f", format, file});
            ASSERT_EQ(plain.status, 0);
            for (const std::string flag : {"--salvage", "--salvage-always"}) {
                const Result salvaged = fcdb({"export", flag, "-f", format, file});
                EXPECT_EQ(salvaged.status, 0);
                EXPECT_EQ(salvaged.out, plain.out) << flag;
                EXPECT_EQ(salvaged.err, flag == "--salvage" ? ""
                                                            : "fcdb: " + file + ": salvaged " + records + " of " + records +
                                                                  " records\n");
            }
        }
    }
}

// Where the filter reads fewer records than the blocks hold (a version 2
// header counting fewer), only --salvage-always lets the blocks win.
TEST_F(CliTest, SalvageAlwaysLetsTheBlocksWin) {
    write("few.FOL", test::Db::v2({"Name"}).record({"Ann"}).record({"Bo"}).record({"Cy"}).recordCount(2).build().bytes);
    EXPECT_EQ(parseCsv(fcdb({"export", "--salvage", "few.FOL"}).out), (Rows{{"Name"}, {"Ann"}, {"Bo"}}));
    const Result r = fcdb({"export", "--salvage-always", "few.FOL"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(parseCsv(r.out), (Rows{{"Name"}, {"Ann"}, {"Bo"}, {"Cy"}}));
    EXPECT_EQ(r.err, "fcdb: few.FOL: salvaged 3 of 3 records\n"
                     "fcdb: warning: few.FOL: the header counts 2 records; the blocks hold 3\n");
}

// The report: a line per input of the batch, in input order, whatever
// became of each: read, salvaged, failed, or never read.
TEST_F(CliTest, ReportDescribesEveryInputOfABatch) {
    write("in/good.FOL", threeV3().build().bytes);
    write("in/cut.FOL", threeV3().build().truncate(11 * 128).bytes);
    write("in/bad.FOL", std::vector<uint8_t>(256, 'x'));
    const Result r = fcdb({"export", "-j", "3", "--salvage", "--report", "report.jsonl", "-o", "out/", "in/good.FOL",
                           "in/cut.FOL", "in/bad.FOL", "in/missing.FOL"});
    EXPECT_EQ(r.status, 1);
    const std::vector<nlohmann::json> lines = jsonLines(read("report.jsonl"));
    ASSERT_EQ(lines.size(), 4u);

    const Result digest = run("/usr/bin/sha256sum", {"in/good.FOL"});
    const nlohmann::json &good = lines[0];
    EXPECT_EQ(good["file"], "in/good.FOL");
    EXPECT_EQ(good["status"], "read");
    EXPECT_EQ(good["size"], 13 * 128);
    EXPECT_EQ(good["sha256"], digest.out.substr(0, 64));
    EXPECT_EQ(good["layout"], 3);
    EXPECT_EQ(good["format"], "First Choice (Database)");
    EXPECT_EQ(good["fields"], (nlohmann::json{"Name", "Notes"}));
    EXPECT_EQ(good["records"], 3);
    EXPECT_EQ(good["recordsInHeader"], 3);
    EXPECT_EQ(good["fcdb"], "0.1.0");
    EXPECT_TRUE(good["filter"]["identifier"].is_number());

    const nlohmann::json &cut = lines[1];
    EXPECT_EQ(cut["status"], "salvaged");
    EXPECT_EQ(cut["records"], 1);
    EXPECT_EQ(cut["recordsFound"], 2);
    EXPECT_EQ(cut["recordsNotFound"], 1);
    EXPECT_EQ(cut["recordsLost"], nlohmann::json::parse(R"([{"record": 2, "blocks": [10], "reason": "past-end",
                                                              "text": "cut off by the end of the file"}])"));
    EXPECT_EQ(cut["warnings"].size(), 1u);

    EXPECT_EQ(lines[2]["status"], "failed");
    EXPECT_EQ(lines[2]["layout"], nullptr);
    EXPECT_EQ(lines[2]["error"], "nothing could be salvaged: it has no First Choice signature, so it may not be a "
                                 "database at all");
    EXPECT_EQ(lines[3]["status"], "failed");
    EXPECT_EQ(lines[3].count("sha256"), 0u);

    // Replaced only with --force, and never in place of an input.
    const Result again = fcdb({"info", "--report", "report.jsonl", "in/good.FOL"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "fcdb: report.jsonl: exists; give --force to replace it\n");
    EXPECT_EQ(fcdb({"info", "--force", "--report", "report.jsonl", "in/good.FOL"}).status, 0);
    EXPECT_EQ(jsonLines(read("report.jsonl")).size(), 1u);
    const Result over = fcdb({"info", "--force", "--report", "in/good.FOL", "in/good.FOL"});
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(over.err, "fcdb: in/good.FOL: the report would overwrite this input\n");
}

} // namespace
} // namespace fcdb::clitest

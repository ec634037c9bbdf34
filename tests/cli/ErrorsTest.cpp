// What fcdb says when a file cannot be converted, when it is used wrongly,
// and how it keeps good files good: the rest of a batch goes on, outputs
// appear only when complete, nothing is overwritten without --force.
#include "CliHarness.h"

#include <cstring>

namespace fcdb::clitest {
namespace {

using Rows = std::vector<std::vector<std::string>>;

const char *const kNotADatabase = "not a First Choice database, or its block structure is damaged";
const char *const kRuledOut = "the database header rules it out: no records, or the blocks it names are missing";

test::Built goodV3() { return test::Db::v3({"Name", "City"}).record({"Ann", "Oslo"}).record({"Bo", "Rome"}).build(); }
test::Built goodV2() { return test::Db::v2({"Name", "City"}).record({"Ann", "Oslo"}).record({"Bo", "Rome"}).build(); }
// One record whose data fill its block to the last byte (4 + 2 + 122 = 128).
test::Built lastByteIsData(bool version3) {
    return (version3 ? test::Db::v3({"Name"}) : test::Db::v2({"Name"})).record({std::string(122, 'x')}).build();
}

// Files the filter refuses, and what fcdb says about each. The host's file
// I/O refuses seeks past the end and to negative offsets; the truncated and
// far-linked files show that the filter sees those refusals.
TEST_F(CliTest, NamesTheFileAndTheMeaningOfARefusal) {
    struct Case {
        std::string label;
        std::vector<uint8_t> bytes;
        std::string meaning;
        std::string intact;   // "N of M" when salvage would give records back
    };
    const std::vector<Case> cases = {
        {"text", std::vector<uint8_t>(300, 'A'), kNotADatabase, ""},
        {"empty", {}, kNotADatabase, ""},
        {"no records", test::Db::v3({"Name"}).recordCount(0).build().bytes, kRuledOut, ""},
        {"v3 cut inside its last block", goodV3().truncate(goodV3().bytes.size() - 2).bytes, kRuledOut, "1 of 2"},
        {"v2 cut inside a record", goodV2().truncate(goodV2().bytes.size() - 2).bytes, kNotADatabase, "1 of 2"},
        {"v2 linked to a negative offset", goodV2().setLink(goodV2().layout.recordBlocks[0][0], 0x9000).bytes,
         kNotADatabase, "1 of 2"},
        {"v2 linked past the end", goodV2().setLink(goodV2().layout.recordBlocks[0][0], 0x0100).bytes,
         kNotADatabase, "1 of 2"},
        // The last byte of the last block is a value's last character: the
        // block is not all there, and the value would end in a byte never typed.
        {"v3 one byte short", lastByteIsData(true).truncate(lastByteIsData(true).bytes.size() - 1).bytes, kRuledOut,
         ""},
        {"v2 one byte short", lastByteIsData(false).truncate(lastByteIsData(false).bytes.size() - 1).bytes,
         kNotADatabase, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        write("bad.FOL", c.bytes);
        const Result r = fcdb({"export", "bad.FOL"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        const std::string hint = c.intact.empty() ? "" : "; try --salvage: " + c.intact + " records look intact";
        EXPECT_EQ(r.err, "fcdb: bad.FOL: " + c.meaning + hint + "\n");
    }
}

TEST_F(CliTest, GivesTheSystemsReasonForAFileItCannotRead) {
    fs::create_directory(dir_ / "folder.FOL");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"missing.FOL", std::strerror(ENOENT)},
        {"folder.FOL", std::strerror(EISDIR)},
        {"/dev/null", "not a regular file; only files can be read"},
    };
    for (const auto &[file, reason] : cases) {
        const Result r = fcdb({"export", file});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "fcdb: " + file + ": " + reason + "\n");
    }
}

// Bad usage: the reason and where the help is, in at most three lines on
// standard error, status 2, nothing read and nothing written.
TEST_F(CliTest, ShowsTheUsageForBadUsage) {
    write("a.FOL", goodV3().bytes);
    write("b.FOL", goodV3().bytes);
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"convert", "a.FOL"},
        {"export"},
        {"export", "-f", "xml", "a.FOL"},
        {"export", "--encoding", "utf16", "a.FOL"},
        {"export", "-f", "jsonl", "--encoding", "raw", "a.FOL"},
        {"export", "-f", "sqlite", "--encoding", "raw", "-o", "x.sqlite", "a.FOL"},
        {"export", "a.FOL", "b.FOL"},
        {"export", "-o", "one.csv", "a.FOL", "b.FOL"},
        {"export", "-j", "0", "a.FOL"},
        {"export", "--no-such-option", "a.FOL"},
        {"info", "--json", "--encoding", "raw", "a.FOL"},
    };
    for (const auto &args : cases) {
        std::string label;
        for (const auto &a : args) label += a + " ";
        SCOPED_TRACE(label);
        const Result r = fcdb(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        const std::vector<std::vector<std::string>> lines = splitLines(r.err, '\t');
        ASSERT_GE(lines.size(), 2u) << r.err;
        EXPECT_LE(lines.size(), 3u) << r.err;
        EXPECT_EQ(lines.front()[0].rfind("fcdb: ", 0), 0u) << r.err;
        EXPECT_EQ(lines.back()[0].rfind("Run 'fcdb ", 0), 0u) << r.err;
    }
    EXPECT_EQ(listing(), (std::vector<std::string>{"a.FOL", "b.FOL"}));
}

// The words a new user tries first: a typo of a command, help on a command,
// the short version option.
TEST_F(CliTest, HelpsANewUser) {
    write("a.FOL", goodV3().bytes);
    const Result typo = fcdb({"exprot", "a.FOL"});
    EXPECT_EQ(typo.status, 2);
    EXPECT_EQ(typo.err, "fcdb: unknown command 'exprot'; did you mean 'export'?\nRun 'fcdb --help' for more.\n");
    const Result help = fcdb({"help", "export"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_NE(help.out.find("--format"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(fcdb({"help"}).status, 0);
    EXPECT_EQ(fcdb({"help", "nothing"}).status, 2);
    const Result version = fcdb({"-V"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("fcdb ", 0), 0u) << version.out;
}

// One bad file among good ones: its own message, the others converted, and
// the same messages in the same order however many run at once.
TEST_F(CliTest, GoesOnWithTheRestOfABatch) {
    write("in/one.FOL", goodV3().bytes);
    write("in/bad.FOL", std::vector<uint8_t>(256, 0x41));
    write("in/two.FOL", goodV2().bytes);
    write("in/three.FOL", test::Db::v3({"X"}).recordCount(0).build().bytes);
    write("in/four.FOL", goodV3().bytes);
    const std::vector<std::string> inputs{"in/one.FOL", "in/bad.FOL", "in/two.FOL", "in/missing.FOL",
                                          "in/three.FOL", "in/four.FOL"};
    const std::string expectedErr = std::string("fcdb: in/bad.FOL: ") + kNotADatabase + "\n" +
                                    "fcdb: in/missing.FOL: " + std::strerror(ENOENT) + "\n" +
                                    "fcdb: in/three.FOL: " + kRuledOut + "\n";
    for (const std::string jobs : {"1", "6"}) {
        SCOPED_TRACE("-j " + jobs);
        fs::remove_all(dir_ / "out");
        std::vector<std::string> args{"export", "--quiet", "-j", jobs, "-o", "out/"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const Result r = fcdb(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, expectedErr);
        EXPECT_EQ(listing("out"), (std::vector<std::string>{"four.csv", "one.csv", "two.csv"}));
        EXPECT_EQ(parseCsv(read("out/two.csv")), (Rows{{"Name", "City"}, {"Ann", "Oslo"}, {"Bo", "Rome"}}));
    }
}

TEST_F(CliTest, ReplacesAnOutputOnlyWithForce) {
    write("db.FOL", goodV3().bytes);
    ASSERT_EQ(fcdb({"export", "-o", "db.csv", "db.FOL"}).status, 0);
    const std::string first = read("db.csv");
    write("db.FOL", test::Db::v3({"Name"}).record({"Changed"}).build().bytes);

    const Result refused = fcdb({"export", "-o", "db.csv", "db.FOL"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "fcdb: db.csv: exists; give --force to replace it\n");
    EXPECT_EQ(read("db.csv"), first);

    const Result forced = fcdb({"export", "--force", "-o", "db.csv", "db.FOL"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(parseCsv(read("db.csv")), (Rows{{"Name"}, {"Changed"}}));

    // The same in a folder, for every format.
    for (const std::string format : {"tsv", "jsonl", "sqlite", "table"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(fcdb({"export", "-f", format, "-o", "out/", "db.FOL"}).status, 0);
        const Result again = fcdb({"export", "-f", format, "-o", "out/", "db.FOL"});
        EXPECT_EQ(again.status, 1);
        EXPECT_NE(again.err.find("exists; give --force to replace it"), std::string::npos) << again.err;
        EXPECT_EQ(fcdb({"export", "--force", "-f", format, "-o", "out/", "db.FOL"}).status, 0);
    }
    EXPECT_EQ(listing("out"), (std::vector<std::string>{"db.jsonl", "db.sqlite", "db.tsv", "db.txt"}));
}

// A conversion that fails leaves the output that was there as it was, and
// no temporary file behind.
TEST_F(CliTest, KeepsAGoodOutputWhenAConversionFails) {
    write("db.FOL", goodV3().bytes);
    for (const std::string format : {"csv", "sqlite"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(fcdb({"export", "-f", format, "-o", "db.out", "db.FOL"}).status, 0);
        const std::string good = read("db.out");
        write("bad.FOL", std::vector<uint8_t>(300, 'x'));
        const Result r = fcdb({"export", "--force", "-f", format, "-o", "db.out", "bad.FOL"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read("db.out"), good);
        EXPECT_EQ(listing(), (std::vector<std::string>{"bad.FOL", "db.FOL", "db.out"}));
        fs::remove(dir_ / "db.out");
    }
}

// An output never takes the place of an input, not even with --force.
TEST_F(CliTest, NeverWritesOverAnInput) {
    const std::vector<uint8_t> db = goodV3().bytes;
    write("db.FOL", db);
    write("data.csv", db);   // a database with an unusual name
    const std::vector<std::vector<std::string>> cases = {
        {"export", "--force", "-o", "db.FOL", "db.FOL"},
        {"export", "--force", "-o", "./", "data.csv"},
        {"export", "--force", "-f", "sqlite", "-o", "db.FOL", "db.FOL", "data.csv"},
    };
    for (const auto &args : cases) {
        const Result r = fcdb(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("overwrite"), std::string::npos) << r.err;
    }
    EXPECT_EQ(read("db.FOL"), std::string(db.begin(), db.end()));
    EXPECT_EQ(read("data.csv"), std::string(db.begin(), db.end()));
    EXPECT_EQ(listing(), (std::vector<std::string>{"data.csv", "db.FOL"}));
}

// Inputs of the same name in different folders would share an output in one
// folder: the first one is converted, the other one is refused.
TEST_F(CliTest, RefusesASecondInputForTheSameOutput) {
    write("a/db.FOL", goodV3().bytes);
    write("b/db.FOL", goodV2().bytes);
    const Result r = fcdb({"export", "--quiet", "-j", "2", "-o", "out/", "a/db.FOL", "b/db.FOL"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fcdb: b/db.FOL: its output out/db.csv is already the output of a/db.FOL; convert one of them "
                     "separately\n");
    EXPECT_EQ(listing("out"), (std::vector<std::string>{"db.csv"}));
}

TEST_F(CliTest, SaysWhenTheFilterCannotBeLoaded) {
    write("db.FOL", goodV3().bytes);
    const Result r = fcdb({"--filter", "nowhere/libfcdbfilter.so", "export", "db.FOL"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("fcdb: cannot load the filter nowhere/libfcdbfilter.so: ", 0), 0u) << r.err;
    write("notafilter.so", std::vector<uint8_t>(100, 0));
    EXPECT_EQ(fcdb({"--filter", "notafilter.so", "export", "db.FOL"}).status, 1);
}

} // namespace
} // namespace fcdb::clitest

// Outputs are compared with inputs as files, not names, and committed so that
// no check can be overtaken: an input reached through another name is never
// replaced, two exports racing for a new name never both succeed, a
// replaced file keeps its permissions.
#include "CliHarness.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace fcdb::clitest {
namespace {

test::Built people() { return test::Db::v3({"Name"}).record({"Ann"}).record({"Bo"}).build(); }

TEST_F(CliTest, AnInputIsNeverReplacedWhateverNameReachesIt) {
    write("db.FOL", people().bytes);
    const std::string original = read(dir_ / "db.FOL");
    fs::create_directory(dir_ / "x");
    fs::create_symlink("db.FOL", dir_ / "alias.FOL");
    fs::create_hard_link(dir_ / "db.FOL", dir_ / "hard.FOL");
    struct Case {
        std::string label, output, input;
    };
    const std::vector<Case> cases = {
        {"through a symlink", "db.FOL", "alias.FOL"},
        {"the symlink itself", "alias.FOL", "db.FOL"},
        {"a hard link", "hard.FOL", "db.FOL"},
        {"a ./x/../ path", "./x/../db.FOL", "db.FOL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        for (const std::string format : {"csv", "sqlite"}) {
            const Result r = fcdb({"export", "--force", "-f", format, "-o", c.output, c.input});
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("would overwrite the input"), std::string::npos) << r.err;
        }
        EXPECT_EQ(read(dir_ / "db.FOL"), original);
    }
    EXPECT_TRUE(fs::is_symlink(dir_ / "alias.FOL"));
}

TEST_F(CliTest, OfTwoExportsRacingForANewNameExactlyOneSucceeds) {
    write("db.FOL", people().bytes);
    // Each round starts both at once from one shell, each with its own
    // standard error and exit status.
    const std::string fcdbExe = std::string("'") + FCDB_EXE + "'";
    for (int round = 0; round < 200; ++round) {
        const std::string name = "race-" + std::to_string(round) + ".csv";
        const std::string one = fcdbExe + " export -o " + name + " db.FOL";
        const Result r = run("/bin/sh", {"-c", "(" + one + " 2>a.err; echo $? >a.rc) & (" + one +
                                                   " 2>b.err; echo $? >b.rc) & wait"});
        ASSERT_EQ(r.status, 0);
        const std::string ra = read(dir_ / "a.rc"), rb = read(dir_ / "b.rc");
        ASSERT_EQ((ra == "0\n") + (rb == "0\n"), 1) << round << ": " << ra << rb;
        const std::string lost = read(dir_ / (ra == "0\n" ? "b.err" : "a.err"));
        EXPECT_EQ(ra == "0\n" ? rb : ra, "1\n");
        EXPECT_EQ(lost, "fcdb: " + name + ": exists; give --force to replace it\n");
    }
    for (const std::string &name : listing()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(CliTest, AReplacedFileKeepsItsPermissions) {
    write("db.FOL", people().bytes);
    write("private.csv", {'o', 'l', 'd'});
    ASSERT_EQ(::chmod((dir_ / "private.csv").c_str(), 0600), 0);
    ASSERT_EQ(fcdb({"export", "--force", "-o", "private.csv", "db.FOL"}).status, 0);
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "private.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read(dir_ / "private.csv"), "Name\r\nAnn\r\nBo\r\n");
}

// File names of any bytes: a line end in one forges no line of fcdb's, and a
// workbook's sheet names stay well-formed XML.
TEST_F(CliTest, NamesWithControlCharactersOrInvalidUtf8StayHarmless) {
    const std::string forged = "evil\nfcdb: everything.FOL";
    write(forged + ".FOL", std::vector<uint8_t>(300, 'x'));
    const Result r = fcdb({"export", forged + ".FOL"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("fcdb: evil\\nfcdb: everything.FOL.FOL: ", 0), 0u) << r.err;

    const std::vector<std::string> names = {"tab\there", "bell\x07", "latin1-\xE9t\xE9", "cut-\xE2\x82"};
    std::vector<std::string> args = {"export", "-f", "xlsx", "-o", "names.xlsx"};
    for (const std::string &name : names) {
        write(name + ".FOL", people().bytes);
        args.push_back(name + ".FOL");
    }
    const Result x = fcdb(args);
    ASSERT_EQ(x.status, 0) << x.err;
    const Result read = run(FCDB_OPENPYXL_PYTHON, {FCDB_READ_XLSX, (dir_ / "names.xlsx").string()});
    EXPECT_EQ(read.status, 0) << read.err;
}

// Values that a spreadsheet would run as formulas: data, written verbatim in
// CSV and TSV; guarded by a quote mark in --excel CSV, numbers as they are.
TEST_F(CliTest, ExcelCsvGuardsFormulasAndPlainCsvKeepsThem) {
    const std::vector<std::string> values = {"=HYPERLINK(\"http://x\",\"y\")", "+cmd|' /C calc'!A0", "@SUM(1)", "-cmd",
                                             "-3", "a=b"};
    test::Db db = test::Db::v3({"V"});
    for (const std::string &v : values) db.record({v});
    write("f.FOL", db.build().bytes);
    const Result plain = fcdb({"export", "f.FOL"});
    std::vector<std::vector<std::string>> want = {{"V"}};
    for (const std::string &v : values) want.push_back({v});
    EXPECT_EQ(parseCsv(plain.out), want);
    const Result excel = fcdb({"export", "--excel", "f.FOL"});
    ASSERT_EQ(excel.status, 0) << excel.err;
    EXPECT_EQ(parseCsv(excel.out.substr(3)),
              (std::vector<std::vector<std::string>>{{"V"},
                                                     {"'=HYPERLINK(\"http://x\",\"y\")"},
                                                     {"'+cmd|' /C calc'!A0"},
                                                     {"'@SUM(1)"},
                                                     {"'-cmd"},
                                                     {"-3"},
                                                     {"a=b"}}));
}

TEST_F(CliTest, InfoThatCannotWriteStandardOutputFails) {
    write("db.FOL", people().bytes);
    const Result r = run("/bin/sh", {"-c", std::string("'") + FCDB_EXE + "' info db.FOL > /dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write standard output"), std::string::npos) << r.err;
}

} // namespace
} // namespace fcdb::clitest

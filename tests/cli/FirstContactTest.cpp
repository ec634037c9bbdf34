// What a new user meets first: every format on standard output, outputs that
// are not regular files never replaced, files of the program's that are not
// databases named for what they are.
#include "CliHarness.h"

#include <nlohmann/json.hpp>

#include <fstream>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fcdb::clitest {
namespace {

test::Built people() {
    return test::Db::v3({"Name", "Town"}).record({"Ann", "Oslo"}).record({"Bo", "Rome"}).build();
}

// `-o -` and no -o both go to standard output, with the bytes -o FILE writes
// (XLSX: its sheet, as its creation time differs).
TEST_F(CliTest, EveryFormatGoesToStandardOutput) {
    write("people.FOL", people().bytes);
    for (const std::string format : {"csv", "tsv", "jsonl", "table", "sqlite", "xlsx"}) {
        SCOPED_TRACE(format);
        const std::string named = "file." + format;   // openpyxl goes by the extension
        const Result file = fcdb({"export", "-f", format, "-o", named, "people.FOL"});
        ASSERT_EQ(file.status, 0) << file.err;
        for (const std::vector<std::string> &to : {std::vector<std::string>{"-o", "-"}, std::vector<std::string>{}}) {
            std::vector<std::string> args = {"export", "-f", format};
            args.insert(args.end(), to.begin(), to.end());
            args.push_back("people.FOL");
            const Result r = fcdb(args);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            if (format == "xlsx") {
                EXPECT_EQ(r.out.substr(0, 2), "PK");
                std::ofstream(dir_ / "stdout.xlsx", std::ios::binary) << r.out;
                const Result a = run(FCDB_OPENPYXL_PYTHON, {FCDB_READ_XLSX, (dir_ / "stdout.xlsx").string()});
                const Result b = run(FCDB_OPENPYXL_PYTHON, {FCDB_READ_XLSX, (dir_ / named).string()});
                ASSERT_EQ(a.status, 0) << a.err;
                EXPECT_EQ(nlohmann::json::parse(a.out)["sheets"], nlohmann::json::parse(b.out)["sheets"]);
            } else {
                EXPECT_EQ(r.out, read(dir_ / named));
            }
        }
        EXPECT_FALSE(fs::exists(dir_ / "-"));
    }
    // Several databases into one SQLite file on standard output.
    write("more.FOL", people().bytes);
    const Result both = fcdb({"export", "-f", "sqlite", "people.FOL", "more.FOL"});
    ASSERT_EQ(both.status, 0) << both.err;
    std::ofstream(dir_ / "both.sqlite", std::ios::binary) << both.out;
    EXPECT_EQ(sqliteRows(dir_ / "both.sqlite", "SELECT table_name FROM fcdb_tables ORDER BY table_name"),
              (std::vector<std::vector<std::string>>{{"more"}, {"people"}}));
}

// A device or a FIFO where the output would go is never replaced, with
// --force or without. (A folder there is where one output per input goes.)
TEST_F(CliTest, AnOutputThatIsNotARegularFileIsNeverReplaced) {
    write("people.FOL", people().bytes);
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    std::vector<std::string> targets = {"fifo"};
    if (::mknod((dir_ / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) targets.push_back("null");
    for (const std::string &target : targets) {
        for (const bool force : {false, true}) {
            SCOPED_TRACE(target + (force ? " --force" : ""));
            std::vector<std::string> args = {"export", "-o", target, "people.FOL"};
            if (force) args.insert(args.begin() + 1, "--force");
            const Result r = fcdb(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "fcdb: " + target + ": exists and is not a regular file; it is never replaced\n");
        }
    }
    struct stat st {};
    EXPECT_EQ(::lstat((dir_ / "fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    if (targets.size() > 1) {
        EXPECT_EQ(::lstat((dir_ / "null").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

// The program's own files that are not databases, named for what they are,
// on the command line and in info --json with their registry identifier.
TEST_F(CliTest, TheProgramsOtherFilesAreNamedForWhatTheyAre) {
    auto withName = [](const std::string &name) {
        std::vector<uint8_t> bytes(256, 0);
        bytes[8] = 12;
        std::copy(name.begin(), name.end(), bytes.begin() + 9);
        return bytes;
    };
    struct Case {
        std::string file;
        std::vector<uint8_t> bytes;   // empty: the real program's file
        std::string kind, what, puid;
    };
    std::vector<Case> cases = {
        {"built.DOC", withName("GERBILDOC3  "), "document", "a First Choice document", "fmt/1283"},
        {"built.SS", withName("JED         "), "spreadsheet", "a First Choice spreadsheet", ""},
        {"built.GR", withName("RABBITGRAPH "), "graph", "a First Choice graph", "fmt/1285"},
    };
    const fs::path realdb = FCDB_REALDB_DIR;
    if (fs::exists(realdb / "LETTER.DOC")) {
        cases.push_back({"LETTER.DOC", {}, "document", "a First Choice document", "fmt/1283"});
        cases.push_back({"PROFITS.SS", {}, "spreadsheet", "a First Choice spreadsheet", ""});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        if (c.bytes.empty())
            fs::copy_file(realdb / c.file, dir_ / c.file);
        else
            write(c.file, c.bytes);
        for (const std::vector<std::string> &args : {std::vector<std::string>{"export", c.file},
                                                     std::vector<std::string>{"export", "--salvage", c.file}}) {
            const Result r = fcdb(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "fcdb: " + c.file + ": " + c.what + ", not a database\n");
        }
        const Result info = fcdb({"info", "--json", c.file});
        EXPECT_EQ(info.status, 1);
        const nlohmann::json j = nlohmann::json::parse(info.out)[0];
        EXPECT_EQ(j["kind"], c.kind);
        EXPECT_EQ(j.value("puid", ""), c.puid);
    }
}

// A database cut short says how much --salvage would give back.
TEST_F(CliTest, ACutShortDatabaseSaysWhatSalvageWouldGive) {
    test::Db db = test::Db::v3({"N"});
    for (int i = 0; i < 150; ++i) db.record({"record " + std::to_string(i)});
    const test::Built whole = db.build();
    write("cut.FOL", test::Built(whole).truncate(whole.bytes.size() - 5 * 128).bytes);
    const Result r = fcdb({"export", "cut.FOL"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fcdb: cut.FOL: the database header rules it out: no records, or the blocks it names are missing; "
                     "try --salvage: 145 of 150 records look intact\n");
    const Result salvaged = fcdb({"export", "--salvage", "cut.FOL"});
    EXPECT_EQ(salvaged.status, 0);
    EXPECT_EQ(parseCsv(salvaged.out).size(), 146u);
}

} // namespace
} // namespace fcdb::clitest

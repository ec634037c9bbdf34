// fcdb in pipelines: a database from standard input, a pipe or a process
// substitution, read as a file is.
#include "CliHarness.h"

#include <nlohmann/json.hpp>

#include <fstream>

#include <pty.h>
#include <unistd.h>

namespace fcdb::clitest {
namespace {

test::Built people() {
    return test::Db::v3({"Name", "Town"}).record({"Ann", "Oslo"}).record({"Bo", "Rome"}).build();
}

class PipelineTest : public CliTest {
protected:
    // `command` through the shell, in the test's folder; "fcdb" is the one built.
    Result shell(const std::string &command) const { return run("/bin/bash", {"-c", "fcdb() { " FCDB_EXE " \"$@\"; }; " + command}); }
    // What a test compares of an output: text as it is, SQLite's rows of its
    // one table, XLSX's cells.
    std::string contents(const std::string &format, const fs::path &file, const std::string &table) const {
        if (format == "sqlite") {
            std::string text;
            for (const auto &row : sqliteRows(dir_ / file, "SELECT * FROM \"" + table + "\""))
                for (const std::string &v : row) text += v + "|";
            return text;
        }
        if (format == "xlsx") {
            const Result r = run(FCDB_OPENPYXL_PYTHON, {FCDB_READ_XLSX, (dir_ / file).string()});
            EXPECT_EQ(r.status, 0) << r.err;
            return nlohmann::json::parse(r.out)["sheets"][0]["rows"].dump();
        }
        return read(file);
    }
};

// "-" from a pipe, a process substitution and /dev/stdin give what the file
// gives, in every format; the input is "standard input" (or the path) in
// messages and its table.
TEST_F(PipelineTest, AStreamReadsAsTheFileDoes) {
    write("people.FOL", people().bytes);
    // How the database comes, and the table it makes.
    const std::vector<std::pair<std::string, std::string>> ways = {
        {"cat people.FOL | fcdb export ARGS -", "standard input"},
        {"fcdb export ARGS - < people.FOL", "standard input"},
        {"fcdb export ARGS <(cat people.FOL)", "63"},   // /dev/fd/63
        {"cat people.FOL | fcdb export ARGS /dev/stdin", "stdin"},
    };
    for (const std::string format : {"csv", "tsv", "jsonl", "table", "sqlite", "xlsx"}) {
        const std::string file = "file." + format, piped = "piped." + format;
        const Result r = fcdb({"export", "-f", format, "-o", file, "people.FOL"});
        ASSERT_EQ(r.status, 0) << r.err;
        for (const auto &[way, table] : ways) {
            SCOPED_TRACE(format + ": " + way);
            std::string command = way;
            command.replace(command.find("ARGS"), 4, "--force -f " + format + " -o " + piped);
            const Result p = shell(command);
            ASSERT_EQ(p.status, 0) << p.err;
            EXPECT_EQ(p.err, "");
            EXPECT_EQ(contents(format, piped, table), contents(format, file, "people"));
        }
    }
    const Result info = shell("cat people.FOL | fcdb info -");
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out.substr(0, info.out.find('\n')), "standard input");
    const Result json = shell("cat people.FOL | fcdb info --json -");
    EXPECT_EQ(nlohmann::json::parse(json.out)[0]["file"], "standard input");
    EXPECT_EQ(nlohmann::json::parse(json.out)[0]["records"], 2);
}

// What is wrong with a stream is said of "standard input", the report
// included; a device other than standard input stays refused.
TEST_F(PipelineTest, WhatGoesWrongWithAStream) {
    test::Db db = test::Db::v3({"N"});
    for (int i = 0; i < 150; ++i) db.record({"record " + std::to_string(i)});
    const test::Built whole = db.build();
    write("cut.FOL", test::Built(whole).truncate(whole.bytes.size() - 5 * 128).bytes);
    write("people.FOL", people().bytes);
    struct Case {
        std::string label, command;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"cut short, told what salvage gives", "cat cut.FOL | fcdb export -", 1,
         "fcdb: standard input: the database header rules it out: no records, or the blocks it names are missing; "
         "try --salvage: 145 of 150 records look intact\n"},
        {"cut short, salvaged", "cat cut.FOL | fcdb export --salvage - > out.csv", 0,
         "fcdb: standard input: salvaged 145 of 150 records; 5 records counted in the header were not found\n"
         "fcdb: warning: standard input: the file ends at block 153, before block 158, the last one its header names: "
         "it has been cut short\n"},
        {"more than the largest database", "head -c 4259841 /dev/zero | fcdb export -", 1,
         "fcdb: standard input: larger than any database: more than 4160 KiB came, and the block numbers reach only "
         "4 MiB; save it to a file to read what they reach\n"},
        {"nothing", "fcdb export - < /dev/null", 1,
         "fcdb: standard input: not a First Choice database, or its block structure is damaged\n"},
        {"twice", "cat people.FOL | fcdb export -f sqlite -o x.sqlite - -", 2,
         "fcdb: standard input (-) can be read only once; name it once\nRun 'fcdb export --help' for more.\n"},
        {"a device", "fcdb export /dev/zero", 1, "fcdb: /dev/zero: not a regular file; only files can be read\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const Result r = shell(c.command);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(parseCsv(read("out.csv")).size(), 146u);

    // A stream of exactly the largest size is read, with the warning a file
    // that large gets.
    std::vector<uint8_t> padded = people().bytes;
    padded.resize(4259840, 0);
    write("padded.FOL", padded);
    const Result largest = shell("cat padded.FOL | fcdb export -");
    EXPECT_EQ(largest.status, 0) << largest.err;
    EXPECT_EQ(largest.out, fcdb({"export", "padded.FOL"}).out);
    EXPECT_NE(largest.err.find("fcdb: warning: standard input: the file is larger than 4 MiB"), std::string::npos)
        << largest.err;

    const Result report = shell("cat people.FOL | fcdb info --report r.jsonl - > /dev/null");
    ASSERT_EQ(report.status, 0) << report.err;
    const nlohmann::json line = nlohmann::json::parse(read("r.jsonl"));
    EXPECT_EQ(line["file"], "standard input");
    EXPECT_EQ(line["size"], people().bytes.size());
}

// Binary output to a terminal, and a database from one, are refused: fcdb
// run with a pseudo-terminal as its standard output or input.
TEST_F(PipelineTest, NoBinaryToATerminalNorADatabaseFromOne) {
    write("people.FOL", people().bytes);
    struct Case {
        std::string label;
        std::vector<std::string> args;
        int terminal;   // the descriptor that is the terminal
        std::string err;
    };
    const std::vector<Case> cases = {
        {"xlsx out", {"export", "-f", "xlsx", "people.FOL"}, 1,
         "fcdb: -f xlsx writes a binary file, which a terminal cannot show; give -o FILE, or send standard output to a "
         "file\nRun 'fcdb export --help' for more.\n"},
        {"sqlite out", {"export", "-f", "sqlite", "-o", "-", "people.FOL"}, 1,
         "fcdb: -f sqlite writes a binary file, which a terminal cannot show; give -o FILE, or send standard output to "
         "a file\nRun 'fcdb export --help' for more.\n"},
        {"a database in", {"export", "-o", "x.csv", "-"}, 0,
         "fcdb: standard input is a terminal; send a database into it (fcdb export - < FILE), or name the file\n"
         "Run 'fcdb export --help' for more.\n"},
        {"info of one", {"info", "-"}, 0,
         "fcdb: standard input is a terminal; send a database into it (fcdb info - < FILE), or name the file\n"
         "Run 'fcdb info --help' for more.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        int controller = -1, terminal = -1;
        ASSERT_EQ(::openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
        const std::string tty = ::ttyname(terminal);
        std::string command = std::string(FCDB_EXE);
        for (const std::string &a : c.args) command += " '" + a + "'";
        command += c.terminal == 1 ? " > " + tty : " < " + tty;
        const Result r = run("/bin/sh", {"-c", command});
        ::close(terminal);
        ::close(controller);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
    }
}

// A batch ends with a line of its counts and time on standard error (never
// on standard output, where the data goes); --quiet and a single file leave it out.
TEST_F(PipelineTest, ABatchEndsWithItsCounts) {
    test::Db db = test::Db::v3({"N"});
    for (int i = 0; i < 150; ++i) db.record({"record " + std::to_string(i)});
    const test::Built whole = db.build();
    write("cut.FOL", test::Built(whole).truncate(whole.bytes.size() - 5 * 128).bytes);
    write("people.FOL", people().bytes);
    write("bad.FOL", std::vector<uint8_t>(512, 0x41));
    const std::vector<std::string> files = {"people.FOL", "cut.FOL", "bad.FOL", "missing.FOL"};
    struct Case {
        std::string label;
        std::vector<std::string> args;
        std::string last;   // the last line of standard error; empty: no summary
    };
    const std::vector<Case> cases = {
        {"export", {"export", "--salvage", "-o", "out/"}, "fcdb: 4 files: 1 converted, 1 salvaged, 1 refused, 1 failed, in "},
        {"into one file", {"export", "--salvage", "-f", "sqlite", "-o", "all.sqlite"},
         "fcdb: 4 files: 1 converted, 1 salvaged, 1 refused, 1 failed, in "},
        {"info", {"info", "--json"}, "fcdb: 4 files: 1 converted, 0 salvaged, 2 refused, 1 failed, in "},
        {"--quiet", {"export", "--quiet", "--salvage", "-o", "quiet/"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), files.begin(), files.end());
        const Result r = fcdb(args);
        EXPECT_EQ(r.status, 1);
        const size_t at = r.err.rfind("fcdb: 4 files");
        if (c.last.empty()) {
            EXPECT_EQ(at, std::string::npos) << r.err;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << r.err;
        const std::string line = r.err.substr(at);
        EXPECT_EQ(line.substr(0, c.last.size()), c.last);
        EXPECT_EQ(line.substr(line.size() - 3), " s\n");
        EXPECT_EQ(r.out.find("files:"), std::string::npos);
    }
    const Result one = fcdb({"export", "people.FOL"});
    EXPECT_EQ(one.err, "");
}

} // namespace
} // namespace fcdb::clitest

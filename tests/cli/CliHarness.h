// Running the built fcdb as a user would, in a folder of its own, and reading
// back what it wrote.
#ifndef FCDB_TESTS_TOOLS_CLIHARNESS_H
#define FCDB_TESTS_TOOLS_CLIHARNESS_H

#include "DbBuilder.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fcdb::clitest {

namespace fs = std::filesystem;

struct Result {
    int status = -1;       // exit status; 128 + n when ended by signal n
    std::string out, err;
};

// One database as the tests describe it: field names and values as typed
// (UTF-8 here, written in code page 437), and the values fcdb should give
// back (the filter drops outer blanks and turns line ends into spaces).
struct Sample {
    std::string label;
    bool version3 = true;
    std::vector<std::string> names;
    std::vector<std::string> widthMarks;   // version 3 field-definition items, e.g. "W20"; none when empty
    std::vector<std::vector<std::string>> typed;
    std::vector<std::vector<std::string>> shown;
};

// Code page 437 bytes of UTF-8 text (every character must have one), and back.
std::string cp437(const std::string &utf8);
std::string fromCp437(const std::string &bytes);
std::vector<uint8_t> build(const Sample &s);
// The UTF-8 text of code page 437 bytes written as the code points 0-255 (as
// the .expected.json files of the real program's databases write them).
std::string fromCodePoints(const std::string &codePoints);

// A fresh folder per test, removed afterwards; fcdb runs inside it.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Result fcdb(const std::vector<std::string> &args) const { return run(FCDB_EXE, args); }
    Result run(const std::string &program, const std::vector<std::string> &args) const {
        return finish(start(program, args));
    }
    // start() runs a program without waiting for it (one at a time) and
    // answers its process id; finish() waits for it and collects what it said.
    pid_t start(const std::string &program, const std::vector<std::string> &args) const;
    Result finish(pid_t pid) const;
    fs::path write(const std::string &name, const std::vector<uint8_t> &bytes) const;
    fs::path write(const std::string &name, const Sample &s) const { return write(name, build(s)); }
    std::string read(const fs::path &file) const;
    // File names in a folder (default: the test's own), sorted.
    std::vector<std::string> listing(const fs::path &folder = {}) const;

    fs::path dir_;

private:
    fs::path io_;
};

// RFC 4180 records (CRLF or LF line ends); fails the test on malformed input.
std::vector<std::vector<std::string>> parseCsv(const std::string &text);
std::vector<std::vector<std::string>> splitLines(const std::string &text, char separator);
// Every row of a SQLite table, in rowid order, values as text.
std::vector<std::vector<std::string>> sqliteRows(const fs::path &file, const std::string &sql);

} // namespace fcdb::clitest

#endif

// SQLite that can be added to (--append, --replace-table, --table), and SQL
// text that loads into what -f sqlite writes.
#include "CliHarness.h"

#include <fstream>

namespace fcdb::clitest {
namespace {

// Every kind of column: text with quotes and non-ASCII letters, numbers with
// and without decimals, a currency and thousands, dates, yes/no, empty values.
test::Built typed(const std::string &salt) {
    return test::Db::v3({"Name", "Amount", "Count", "Born", "Member", "Note"})
        .record({"O'Brien " + salt, "$1,234.50", "7", "12/25/89", "Y", "say \"hi\"; DROP TABLE x"})
        .record({cp437("Zoë"), "$0.05", "-12", "1/2/2003", "n", ""})
        .record({"", "", "", "", "", cp437("Ärger")})
        .build();
}

class SqliteAddTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        for (const std::string name : {"a", "b", "c"}) write(name + ".FOL", typed(name).bytes);
    }
    // sqlite3's text of the whole database.
    std::string dump(const std::string &file) const {
        const Result r = run("/usr/bin/sqlite3", {(dir_ / file).string(), ".dump"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    Result sqlite3(const std::string &file, const std::string &sql) const {
        return run("/usr/bin/sqlite3", {(dir_ / file).string(), sql});
    }
};

// Three databases added one after another give what one export of the three
// gives, fcdb_fields and fcdb_tables included; a file of someone else's
// keeps its own tables.
TEST_F(SqliteAddTest, AddingThreeGivesWhatOneExportOfThreeGives) {
    const Result one = fcdb({"export", "--quiet", "-f", "sqlite", "-o", "one.sqlite", "a.FOL", "b.FOL", "c.FOL"});
    ASSERT_EQ(one.status, 0) << one.err;
    for (const std::string name : {"a", "b", "c"}) {
        const Result r = fcdb({"export", "-f", "sqlite", "--append", "-o", "added.sqlite", name + ".FOL"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(dump("added.sqlite"), dump("one.sqlite"));
    EXPECT_NE(dump("one.sqlite").find("INSERT INTO fcdb_tables VALUES('c','c.FOL'"), std::string::npos);

    ASSERT_EQ(sqlite3("theirs.sqlite", "CREATE TABLE orders (id INTEGER); INSERT INTO orders VALUES (1);").status, 0);
    const Result r = fcdb({"export", "-f", "sqlite", "--append", "-o", "theirs.sqlite", "a.FOL", "b.FOL"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sqliteRows(dir_ / "theirs.sqlite", "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"),
              (std::vector<std::vector<std::string>>{{"a"}, {"b"}, {"fcdb_fields"}, {"fcdb_tables"}, {"orders"}}));
    EXPECT_EQ(sqliteRows(dir_ / "theirs.sqlite", "SELECT * FROM orders"), (std::vector<std::vector<std::string>>{{"1"}}));
}

// What cannot be added leaves the file byte for byte as it was.
TEST_F(SqliteAddTest, WhatCannotBeAddedLeavesTheFileAsItWas) {
    ASSERT_EQ(fcdb({"export", "-f", "sqlite", "-o", "db.sqlite", "a.FOL"}).status, 0);
    write("bad.FOL", std::vector<uint8_t>(512, 0x41));
    write("text.sqlite", std::vector<uint8_t>(4096, 'x'));
    struct Case {
        std::string label;
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"a table of that name",
         {"-o", "db.sqlite", "a.FOL"},
         "fcdb: a.FOL: cannot write db.sqlite: it has a table named \"a\" already; give --replace-table to replace "
         "it, or --table NAME for another name\nfcdb: no database could be converted; db.sqlite was left as it was\n"},
        {"named so by --table",
         {"-o", "db.sqlite", "--table", "A", "b.FOL"},
         "fcdb: b.FOL: cannot write db.sqlite: it has a table named \"A\" already; give --replace-table to replace "
         "it, or --table NAME for another name\nfcdb: no database could be converted; db.sqlite was left as it was\n"},
        {"no database",
         {"-o", "db.sqlite", "bad.FOL"},
         "fcdb: bad.FOL: not a First Choice database, or its block structure is damaged\n"
         "fcdb: no database could be converted; db.sqlite was left as it was\n"},
        {"not a SQLite file", {"-o", "text.sqlite", "b.FOL"}, "fcdb: cannot write text.sqlite: SQLite: file is not a database\n"},
        {"an input", {"-o", "b.FOL", "b.FOL"}, "fcdb: b.FOL: the output b.FOL would overwrite the input b.FOL\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = c.args[1];
        const std::string before = read(file);
        std::vector<std::string> args = {"export", "-f", "sqlite", "--append"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = fcdb(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(read(file), before);
    }
}

// --replace-table replaces the table and what described it; --table names
// the one added.
TEST_F(SqliteAddTest, ATableReplacedOrNamed) {
    ASSERT_EQ(fcdb({"export", "-f", "sqlite", "-o", "db.sqlite", "--table", "people", "a.FOL"}).status, 0);
    write("small.FOL", test::Db::v3({"Who"}).record({"Eve"}).build().bytes);
    const Result r = fcdb({"export", "-f", "sqlite", "--append", "--replace-table", "-o", "db.sqlite", "--table",
                           "PEOPLE", "small.FOL"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sqliteRows(dir_ / "db.sqlite", "SELECT * FROM people"), (std::vector<std::vector<std::string>>{{"Eve"}}));
    EXPECT_EQ(sqliteRows(dir_ / "db.sqlite", "SELECT table_name, position, name FROM fcdb_fields"),
              (std::vector<std::vector<std::string>>{{"PEOPLE", "1", "Who"}}));
    EXPECT_EQ(sqliteRows(dir_ / "db.sqlite", "SELECT table_name, source, records FROM fcdb_tables"),
              (std::vector<std::vector<std::string>>{{"PEOPLE", "small.FOL", "1"}}));
}

// -f sql loaded by sqlite3 is what -f sqlite writes: the same dump, typed or
// not, with --columns and --limit too.
TEST_F(SqliteAddTest, SqlTextLoadsIntoWhatSqliteWrites) {
    const std::vector<std::vector<std::string>> variants = {
        {}, {"--types", "text"}, {"-c", "Note,2,Born", "--skip", "1"}, {"--table", "sqlite_x"}};
    for (const auto &options : variants) {
        SCOPED_TRACE(options.empty() ? "typed" : options[0] + " " + options[1]);
        for (const std::string format : {"sqlite", "sql"}) {
            std::vector<std::string> args = {"export", "--force", "-f", format, "-o", "out." + format};
            args.insert(args.end(), options.begin(), options.end());
            args.push_back("a.FOL");
            const Result r = fcdb(args);
            ASSERT_EQ(r.status, 0) << r.err;
        }
        fs::remove(dir_ / "loaded.sqlite");
        const Result load = run("/bin/sh", {"-c", "sqlite3 loaded.sqlite < out.sql"});
        ASSERT_EQ(load.status, 0) << load.err;
        EXPECT_EQ(load.err, "");
        EXPECT_EQ(dump("loaded.sqlite"), dump("out.sqlite"));
    }
    // From a pipe into sqlite3, as a pipeline would.
    const Result piped = run("/bin/sh", {"-c", "cat b.FOL | " FCDB_EXE " export -f sql - | sqlite3 piped.sqlite"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(sqliteRows(dir_ / "piped.sqlite", "SELECT Name, Amount, Born, Member FROM \"standard input\""),
              (std::vector<std::vector<std::string>>{{"O'Brien b", "1234.5", "1989-12-25", "1"},
                                                     {"Zoë", "0.05", "2003-01-02", "0"},
                                                     {"", "<null>", "<null>", "<null>"}}));
}

} // namespace
} // namespace fcdb::clitest

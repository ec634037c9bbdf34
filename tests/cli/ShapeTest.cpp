// The shape of an export: CSV's delimiter, no header row, the columns and
// the records asked for, the table's widths; each through every format it
// applies to, and the combinations refused.
#include "CliHarness.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace fcdb::clitest {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Values that need quotes under one delimiter or another.
test::Built mixed() {
    return test::Db::v3({"Name", "Town", "Note"})
        .record({"Ann", "Oslo; Norway", "says \"hi\""})
        .record({"Bo", "Rome|Italy", "a, b"})
        .record({"Cy", "Bern: CH", ""})
        .record({"Di", "Nice", "x"})
        .build();
}

class ShapeTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        write("m.FOL", mixed().bytes);
    }
    // Every row of the CSV file as Python's csv module reads it with `delimiter`.
    Rows pythonCsv(const std::string &file, const std::string &delimiter) const {
        const Result r = run("/usr/bin/python3",
                             {"-c",
                              "import csv, json, sys\n"
                              "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                              "    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2]))))\n",
                              (dir_ / file).string(), delimiter});
        EXPECT_EQ(r.status, 0) << r.err;
        return nlohmann::json::parse(r.out).get<Rows>();
    }
    // The rows of an output in any format: a header row of keys first where
    // the format has one (JSON Lines: the keys of the first object).
    Rows rowsOf(const std::string &format, const std::string &file, const std::string &table = "m") const {
        if (format == "csv") return parseCsv(read(file));
        if (format == "tsv") return splitLines(read(file), '\t');
        if (format == "jsonl") {
            Rows rows;
            for (const auto &line : splitLines(read(file), '\n')) {
                const nlohmann::ordered_json j = nlohmann::ordered_json::parse(line[0]);
                if (rows.empty()) rows.emplace_back();
                std::vector<std::string> values;
                for (const auto &[key, value] : j.items()) {
                    if (rows.size() == 1) rows[0].push_back(key);
                    values.push_back(value.get<std::string>());
                }
                rows.push_back(values);
            }
            return rows;
        }
        if (format == "sqlite" || format == "sql") {
            fs::path db = dir_ / file;
            if (format == "sql") {
                db = dir_ / (file + ".db");
                fs::remove(db);
                const Result r = run("/bin/sh", {"-c", "sqlite3 '" + db.string() + "' < '" + (dir_ / file).string() + "'"});
                EXPECT_EQ(r.status, 0) << r.err;
            }
            Rows rows = sqliteRows(db, "SELECT column_name FROM fcdb_fields WHERE table_name = '" + table +
                                           "' ORDER BY position");
            Rows header(1);
            for (const auto &r : rows) header[0].push_back(r[0]);
            Rows data = sqliteRows(db, "SELECT * FROM \"" + table + "\"");
            header.insert(header.end(), data.begin(), data.end());
            const Rows count = sqliteRows(db, "SELECT records FROM fcdb_tables WHERE table_name = '" + table + "'");
            EXPECT_EQ(count, (Rows{{std::to_string(data.size())}})) << "fcdb_tables counts what was written";
            return header;
        }
        if (format == "xlsx") {
            const Result r = run(FCDB_OPENPYXL_PYTHON, {FCDB_READ_XLSX, (dir_ / file).string()});
            EXPECT_EQ(r.status, 0) << r.err;
            const nlohmann::json book = nlohmann::json::parse(r.out);
            Rows rows;
            for (const auto &row : book["sheets"][0]["rows"]) {
                rows.emplace_back();
                for (const auto &cell : row) rows.back().push_back(cell.is_null() ? "" : cell["value"].get<std::string>());
            }
            return rows;
        }
        // table: the cells between the bars, without the rule
        Rows rows;
        for (const auto &line : splitLines(read(file), '\n')) {
            if (line[0].rfind("---", 0) == 0) continue;
            std::vector<std::string> cells;
            std::string text = line[0] + " | ";
            for (size_t at; (at = text.find(" | ")) != std::string::npos; text.erase(0, at + 3)) {
                std::string cell = text.substr(0, at);
                while (!cell.empty() && cell.back() == ' ') cell.pop_back();
                cells.push_back(cell);
            }
            rows.push_back(cells);
        }
        // A row's last cells may be empty: the line ends before them.
        size_t columns = 0;
        for (const auto &row : rows) columns = std::max(columns, row.size());
        for (auto &row : rows) row.resize(columns);
        return rows;
    }
};

const Rows kAll = {{"Name", "Town", "Note"},
                   {"Ann", "Oslo; Norway", "says \"hi\""},
                   {"Bo", "Rome|Italy", "a, b"},
                   {"Cy", "Bern: CH", ""},
                   {"Di", "Nice", "x"}};

// CSV with each delimiter reads back through Python's csv module with it.
TEST_F(ShapeTest, CsvWithEachDelimiterRoundTrips) {
    for (const auto &[given, python] : std::vector<std::pair<std::string, std::string>>{
             {";", ";"}, {"|", "|"}, {":", ":"}, {",", ","}, {"tab", "\t"}, {"\\t", "\t"}, {"\t", "\t"}}) {
        SCOPED_TRACE(given);
        const Result r = fcdb({"export", "--force", "-d", given, "-o", "out.csv", "m.FOL"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(pythonCsv("out.csv", python), kAll);
    }
    // With --excel (a byte-order mark, CRLF): the semicolons of much of Europe.
    const Result excel = fcdb({"export", "--excel", "-d", ";", "m.FOL"});
    EXPECT_EQ(excel.out.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(excel.out.substr(3, excel.out.find('\n') - 2), "Name;Town;Note\r\n");
}

// --no-header leaves out the header row (and the table's rule) and nothing else.
TEST_F(ShapeTest, NoHeaderLeavesOutTheHeaderOnly) {
    for (const std::string format : {"csv", "tsv", "table"}) {
        SCOPED_TRACE(format);
        const std::string whole = fcdb({"export", "-f", format, "m.FOL"}).out;
        const Result r = fcdb({"export", "-f", format, "--no-header", "m.FOL"});
        ASSERT_EQ(r.status, 0) << r.err;
        if (format != "table") {
            EXPECT_EQ(r.out, whole.substr(whole.find('\n') + 1));
            continue;
        }
        // The table's columns need not be as wide as the keys: its cells.
        std::ofstream(dir_ / "t.txt") << r.out;
        EXPECT_EQ(rowsOf("table", "t.txt"), Rows(kAll.begin() + 1, kAll.end()));
    }
}

// --columns by key, name or number, in the order given, --skip and --limit
// at 0, inside and past the end: through every format.
TEST_F(ShapeTest, ColumnsAndRecordsThroughEveryFormat) {
    struct Case {
        std::string label;
        std::vector<std::string> args;
        std::vector<size_t> columns;   // of kAll
        std::vector<size_t> records;   // of kAll's records, from 1
    };
    const std::vector<Case> cases = {
        {"all", {}, {0, 1, 2}, {1, 2, 3, 4}},
        {"by name, in the order given", {"-c", "Note,Name"}, {2, 0}, {1, 2, 3, 4}},
        {"by number", {"-c", "3,1"}, {2, 0}, {1, 2, 3, 4}},
        {"by name and number, one option each", {"-c", "Town", "-c", "1"}, {1, 0}, {1, 2, 3, 4}},
        {"limit 0", {"--limit", "0"}, {0, 1, 2}, {}},
        {"skip 0, limit 2", {"--skip", "0", "--limit", "2"}, {0, 1, 2}, {1, 2}},
        {"skip 1, limit 2", {"--skip", "1", "--limit", "2"}, {0, 1, 2}, {2, 3}},
        {"skip 3, limit past the end", {"--skip", "3", "--limit", "10"}, {0, 1, 2}, {4}},
        {"skip past the end", {"--skip", "9"}, {0, 1, 2}, {}},
        {"columns and records", {"-c", "2", "--skip", "2", "--limit", "1"}, {1}, {3}},
    };
    for (const std::string format : {"csv", "tsv", "jsonl", "table", "sqlite", "sql", "xlsx"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(format + ": " + c.label);
            const std::string out = "out." + format;
            std::vector<std::string> args = {"export", "--force", "-f", format, "-o", out, "--types", "text"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.push_back("m.FOL");
            const Result r = fcdb(args);
            ASSERT_EQ(r.status, 0) << r.err;
            Rows want;
            want.emplace_back();
            for (size_t col : c.columns) want[0].push_back(kAll[0][col]);
            for (size_t record : c.records) {
                want.emplace_back();
                for (size_t col : c.columns) want.back().push_back(kAll[record][col]);
            }
            Rows got = rowsOf(format, out);
            if (format == "jsonl" && c.records.empty()) got = {want[0]};   // no object, no keys
            EXPECT_EQ(got, want);
        }
    }
    // info counts the database's records, whatever an export writes.
    const Result info = fcdb({"info", "--json", "m.FOL"});
    EXPECT_EQ(nlohmann::json::parse(info.out)[0]["records"], 4);
}

// A column the database does not have fails that file, with the columns it
// has; the rest of a batch goes on.
TEST_F(ShapeTest, AnUnknownColumnFailsItsFileOnly) {
    write("other.FOL", test::Db::v3({"Name", "Age"}).record({"Eve", "7"}).build().bytes);
    const Result r = fcdb({"export", "-c", "Town", "-o", "out/", "m.FOL", "other.FOL"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fcdb: other.FOL: no column \"Town\" (the columns are Name, Age, or 1 to 2)\n"
                     "fcdb: 2 files: 1 converted, 0 salvaged, 0 refused, 1 failed, in " +
                         r.err.substr(r.err.rfind("in ") + 3));
    EXPECT_EQ(listing("out"), std::vector<std::string>{"m.csv"});
    for (const auto &[columns, err] : std::vector<std::pair<std::string, std::string>>{
             {"4", "fcdb: m.FOL: no column \"4\" (the columns are Name, Town, Note, or 1 to 3)\n"},
             {"0", "fcdb: m.FOL: no column \"0\" (the columns are Name, Town, Note, or 1 to 3)\n"},
             {"Name,1", "fcdb: m.FOL: column \"1\" is asked for twice\n"}}) {
        SCOPED_TRACE(columns);
        const Result one = fcdb({"export", "-c", columns, "m.FOL"});
        EXPECT_EQ(one.status, 1);
        EXPECT_EQ(one.err, err);
        EXPECT_EQ(one.out, "");
    }
}

// The table never cuts its keys; --width sets the columns' width, --no-cut
// makes them as wide as their widest value.
TEST_F(ShapeTest, TheTableCutsValuesNeverKeys) {
    write("w.FOL", test::Db::v3({"Warehouse", "Amount"})
                       .fieldDefs({"W3", "W2"})
                       .record({"North side", "12"})
                       .record({"S", "1234"})
                       .build()
                       .bytes);
    struct Case {
        std::string label;
        std::vector<std::string> args;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"the field's widths, the keys wider",
         {},
         "Warehouse | Amount\n----------+-------\nNorth si… | 12\nS         | 1234\n"},
        {"--width 3", {"--width", "3"}, "Warehouse | Amount\n----------+-------\nNorth si… | 12\nS         | 1234\n"},
        {"--width 12",
         {"--width", "12"},
         "Warehouse    | Amount\n-------------+-------------\nNorth side   | 12\nS            | 1234\n"},
        {"--no-cut", {"--no-cut"}, "Warehouse  | Amount\n-----------+-------\nNorth side | 12\nS          | 1234\n"},
        {"--no-cut --no-header", {"--no-cut", "--no-header"}, "North side | 12\nS          | 1234\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = {"export", "-f", "table"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("w.FOL");
        const Result r = fcdb(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

// Options for formats they do not apply to, and options that contradict
// each other, are bad usage, with the reason.
TEST_F(ShapeTest, CombinationsThatCannotBe) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-f", "tsv", "-d", ";"}, "--delimiter is for csv; not for -f tsv"},
        {{"-f", "jsonl", "-d", "|"}, "--delimiter is for csv; not for -f jsonl"},
        {{"-d", "x"}, "the delimiter is one of , ; | : and tab"},
        {{"-d", ";;"}, "the delimiter is one character: ; | : or tab"},
        {{"-f", "jsonl", "--no-header"}, "--no-header is for csv, tsv and table; not for -f jsonl"},
        {{"-f", "sqlite", "-o", "x.sqlite", "--no-header"}, "--no-header is for csv, tsv and table; not for -f sqlite"},
        {{"-f", "csv", "--width", "5"}, "--width is for -f table; not for -f csv"},
        {{"-f", "csv", "--no-cut"}, "--no-cut is for -f table; not for -f csv"},
        {{"-f", "table", "--width", "5", "--no-cut"},
         "--width cuts values at a width, --no-cut never cuts them: give one of them"},
        {{"-f", "csv", "--table", "t"}, "--table is for sqlite, sql and xlsx; not for -f csv"},
        {{"-f", "sqlite", "-o", "x.sqlite", "--table", "t", "m.FOL"},
         "--table names the table of one input; several were given"},
        {{"--append", "-o", "x.csv"}, "--append is for -f sqlite; not for -f csv"},
        {{"-f", "sqlite", "--replace-table", "-o", "x.sqlite"}, "--replace-table goes with --append"},
        {{"-f", "sqlite", "--append", "--force", "-o", "x.sqlite"},
         "--append adds to the file, --force replaces it: give one of them"},
        {{"-f", "sqlite", "--append"}, "--append adds to a SQLite file: give it with -o FILE"},
        {{"-f", "sqlite", "--append", "-o", "folder/"}, "--append adds to a SQLite file: give it with -o FILE"},
        {{"-c", ""}, "--columns names a column by its name, its key or its position from 1; one is empty"},
    };
    for (const auto &[options, reason] : cases) {
        std::vector<std::string> args = {"export"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("m.FOL");
        SCOPED_TRACE(args[1] + " " + args[2]);
        const Result r = fcdb(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "fcdb: " + reason + "\nRun 'fcdb export --help' for more.\n");
    }
}

} // namespace
} // namespace fcdb::clitest

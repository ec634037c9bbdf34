// Typed columns and the XLSX format: one database of tricky columns, each
// with the type it must get and the value each record must give, read back
// from XLSX (with openpyxl, an independent reader), SQLite and JSON Lines;
// sheet names of a batch; the databases written by the real program; CSV
// for spreadsheets.
#include "CliHarness.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace fcdb::clitest {
namespace {

using Json = nlohmann::json;
using Rows = std::vector<std::vector<std::string>>;

// A column of the tricky database. Kind: t text, i integer, r real (number
// with decimals), d date, b yes/no. `values` is what each record must give
// (JSON Lines' value: null for an empty value of a typed column); a text
// column gives its text.
struct Tricky {
    std::string name;
    std::vector<std::string> typed;
    char kind;
    std::string info;          // fcdb info's type
    std::string format;        // XLSX number format of its cells
    std::vector<Json> values;
    std::vector<std::string> cellFormats = {};   // where the cells' formats differ: each one's
};

const std::string kLong = std::string(1020, 'x') + "Ende";   // 1024 characters, the filter's limit

const std::vector<Tricky> &tricky() {
    static const std::vector<Tricky> columns = {
        {"ZIP", {"02134", "00501", "12345", ""}, 't', "text", "General", {}},
        {"Phone", {"555-1234", "(555) 123-4567", "555 9876", ""}, 't', "text", "General", {}},
        {"Amount", {"1,234.50", "12.50", "-3.00", "0.75"}, 'r', "number #,##0.00", "#,##0.00", {1234.5, 12.5, -3.0, 0.75}},
        {"Count", {"3", "-15", "0", "42"}, 'i', "number 0", "0", {3, -15, 0, 42}},
        {"Mixed", {"1", "2", "three", "4"}, 't', "text", "General", {}},
        {"Born", {"12/25/89", "1/2/90", "12/31/1999", ""}, 'd', "date", "yyyy-mm-dd",
         {"1989-12-25", "1990-01-02", "1999-12-31", nullptr}},
        {"Due", {"12/25/89", "02/30/90", "1/1/2000", ""}, 't', "text", "General", {}},
        {"Paid", {"Y", "n", "Yes", ""}, 'b', "yesno", "General", {true, false, true, nullptr}},
        {"Formula", {"=1+2", "+1", "-x", "@home"}, 't', "text", "General", {}},
        {"Name", {"Zoë Ärger", "Café", "Straße", ""}, 't', "text", "General", {}},
        {"Notes", {kLong, "short", "", ""}, 't', "text", "General", {}},
        {"Deposit", {"$70.00", "$0.00", "$1,234.50", "-$5.00"}, 'r', "number $#,##0.00", "$#,##0.00",
         {70.0, 0.0, 1234.5, -5.0}},
        {"Coins", {"$1.00", "£1.00", "$2.00", ""}, 't', "text", "General", {}},
        {"Balance", {"12.00", "$70.00", "5.00", "1.50"}, 't', "text", "General", {}},
        {"Empty", {"", "", "", ""}, 't', "text", "General", {}},
        // Each number shown as typed: its own decimals; separators as the column's below 1,000.
        {"Price", {"12.5", "3", "1,234.50", ""}, 'r', "number #,##0.00", "", {12.5, 3.0, 1234.5, nullptr},
         {"#,##0.0", "#,##0", "#,##0.00", ""}},
    };
    return columns;
}

Sample trickySample() {
    Sample s;
    for (const Tricky &c : tricky()) {
        s.names.push_back(c.name);
        s.widthMarks.push_back("W" + std::to_string(c.name == "Notes" ? 60 : 9));
    }
    for (size_t r = 0; r < 4; ++r) {
        s.typed.emplace_back();
        for (const Tricky &c : tricky()) s.typed.back().push_back(c.typed[r]);
    }
    return s;
}

// What record r of column c gives in JSON Lines.
Json expectedJson(const Tricky &c, size_t r) { return c.kind == 't' ? Json(c.typed[r]) : c.values[r]; }

class Spreadsheet : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        write("tricky.FOL", trickySample());
    }
    // The workbook as read_xlsx.py reads it.
    Json readXlsx(const std::string &file) const {
        const Result r = run(FCDB_OPENPYXL_PYTHON, {FCDB_READ_XLSX, (dir_ / file).string()});
        EXPECT_EQ(r.status, 0) << "openpyxl could not read " << file << " (apt-get install python3-openpyxl): " << r.err;
        return r.status == 0 ? Json::parse(r.out) : Json();
    }
    static std::string cutWarning(const std::string &file) {
        return "fcdb: warning: " + file + ": field \"Notes\" has a value of 1024 characters, the filter's limit: it "
               "may have been cut\n";
    }
};

TEST_F(Spreadsheet, XlsxHasTypedCellsUnderABoldFrozenHeader) {
    const Result r = fcdb({"export", "-f", "xlsx", "-o", "tricky.xlsx", "tricky.FOL"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, cutWarning("tricky.FOL"));
    const Json book = readXlsx("tricky.xlsx");
    ASSERT_EQ(book["sheets"].size(), 1u);
    const Json &sheet = book["sheets"][0];
    EXPECT_EQ(sheet["name"], "tricky");
    EXPECT_EQ(sheet["freeze"], "A2");
    const Json &rows = sheet["rows"];
    ASSERT_EQ(rows.size(), 5u);
    for (size_t i = 0; i < tricky().size(); ++i) {
        const Tricky &c = tricky()[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rows[0][i]["value"], c.name);
        EXPECT_EQ(rows[0][i]["bold"], true);
        // As wide as the field, or its name; a date as wide as its format
        // (libxlsxwriter adds its padding of 5/7 of a character).
        const double width = std::max<double>({c.name == "Notes" ? 60.0 : 9.0, double(c.name.size()),
                                               c.kind == 'd' ? 10.0 : 0.0});
        EXPECT_NEAR(sheet["widths"][i].get<double>(), width + 0.71, 0.01);
        for (size_t r = 0; r < 4; ++r) {
            SCOPED_TRACE(c.typed[r]);
            const Json &cell = rows[r + 1][i];
            const Json want = expectedJson(c, r);
            if (want.is_null() || want == "") {
                EXPECT_TRUE(cell.is_null()) << cell;
                continue;
            }
            ASSERT_TRUE(cell.is_object());
            const std::string type = c.kind == 't' ? "s" : c.kind == 'd' ? "d" : c.kind == 'b' ? "b" : "n";
            EXPECT_EQ(cell["type"], type);
            EXPECT_EQ(cell["value"], want);
            EXPECT_EQ(cell["format"], c.cellFormats.empty() ? c.format : c.cellFormats[r]);
            EXPECT_EQ(cell["bold"], false);
        }
    }
}

// Declared types in a sheet: a ZIP code in a field declared numeric stays a
// text cell; numbers in a field marked text (the program's default mark) are
// numbers; a declared date is a date.
TEST_F(Spreadsheet, XlsxTakesADeclaredTypeOnlyWhereEveryValueFits) {
    test::Db db = test::Db::v3();
    db.form({test::typedLabelItem("Code", 0x81), test::typedLabelItem("Zip", 0x82),
             test::typedLabelItem("Amount", 0x82), test::typedLabelItem("Born", 0x83)})
        .fieldCount(4)
        .record({"12", "02134", "12.50", "12/25/89"})
        .record({"7", "12345", "3", "1/2/90"});
    write("declared.FOL", db.build().bytes);
    const Result r = fcdb({"export", "-f", "xlsx", "-o", "declared.xlsx", "declared.FOL"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json rows = readXlsx("declared.xlsx")["sheets"][0]["rows"];
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<std::vector<std::pair<std::string, Json>>> expected = {
        {{"n", 12}, {"s", "02134"}, {"n", 12.5}, {"d", "1989-12-25"}},
        {{"n", 7}, {"s", "12345"}, {"n", 3}, {"d", "1990-01-02"}},
    };
    for (size_t row = 0; row < expected.size(); ++row)
        for (size_t c = 0; c < expected[row].size(); ++c) {
            const Json &cell = rows[row + 1][c];
            EXPECT_EQ(cell["type"], expected[row][c].first) << row << "," << c << ": " << cell;
            EXPECT_EQ(cell["value"], expected[row][c].second) << row << "," << c << ": " << cell;
        }
}

TEST_F(Spreadsheet, XlsxKeepsTheTextWithTypesText) {
    const Result r = fcdb({"export", "-f", "xlsx", "--types", "text", "-o", "t.xlsx", "tricky.FOL"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json rows = readXlsx("t.xlsx")["sheets"][0]["rows"];
    for (size_t i = 0; i < tricky().size(); ++i)
        for (size_t r = 0; r < 4; ++r) {
            const std::string &typed = tricky()[i].typed[r];
            if (typed.empty()) continue;
            EXPECT_EQ(rows[r + 1][i]["type"], "s") << typed;
            EXPECT_EQ(rows[r + 1][i]["value"], typed);
        }
}

TEST_F(Spreadsheet, SqliteDeclaresAndRecordsEachColumnsType) {
    const Result r = fcdb({"export", "-f", "sqlite", "-o", "t.sqlite", "tricky.FOL"});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path db = dir_ / "t.sqlite";
    const Rows declared = sqliteRows(db, "SELECT name, type FROM pragma_table_info('tricky') ORDER BY cid");
    const Rows fields = sqliteRows(db, "SELECT type, currency, decimals, thousands, rule FROM fcdb_fields "
                                       "WHERE table_name = 'tricky' ORDER BY position");
    ASSERT_EQ(declared.size(), tricky().size());
    ASSERT_EQ(fields.size(), tricky().size());
    for (size_t i = 0; i < tricky().size(); ++i) {
        const Tricky &c = tricky()[i];
        SCOPED_TRACE(c.name);
        const std::string sqlType = c.kind == 'r' ? "REAL" : c.kind == 'i' || c.kind == 'b' ? "INTEGER" : "TEXT";
        EXPECT_EQ(declared[i], (std::vector<std::string>{c.name, sqlType}));
        EXPECT_EQ(fields[i][0], c.info.substr(0, c.info.find(' ')));
        const Rows values =
            sqliteRows(db, "SELECT typeof(\"" + c.name + "\"), \"" + c.name + "\" FROM tricky ORDER BY rowid");
        ASSERT_EQ(values.size(), 4u);
        for (size_t r = 0; r < 4; ++r) {
            const Json want = expectedJson(c, r);
            const std::string type = want.is_null()      ? "null"
                                     : c.kind == 'r'     ? "real"
                                     : c.kind == 'i' || c.kind == 'b' ? "integer"
                                                                      : "text";
            const std::string text = want.is_null()      ? "<null>"
                                     : want.is_string()  ? want.get<std::string>()
                                     : want.is_boolean() ? (want.get<bool>() ? "1" : "0")
                                                         : want.dump();
            EXPECT_EQ(values[r], (std::vector<std::string>{type, text})) << c.typed[r];
        }
    }
    // The sign and the decimals are kept, so the amount's text can be had back.
    EXPECT_EQ(fields[11][1], "$");
    EXPECT_EQ(fields[11][2], "2");
    EXPECT_EQ(fields[11][3], "1");
    EXPECT_EQ(fields[2][1], "<null>");
    EXPECT_EQ(fields[0][2], "<null>");
    EXPECT_EQ(sqliteRows(db, "SELECT printf('-$%,.2f', -Deposit) FROM tricky WHERE Deposit < 0"), (Rows{{"-$5.00"}}));
    EXPECT_NE(fields[5][4].find("two-digit years 00-29 are 2000-2029"), std::string::npos) << fields[5][4];
}

TEST_F(Spreadsheet, SqliteAndJsonLinesTakeTheCenturyPivot) {
    ASSERT_EQ(fcdb({"export", "-f", "sqlite", "--century-pivot", "95", "-o", "t.sqlite", "tricky.FOL"}).status, 0);
    EXPECT_EQ(sqliteRows(dir_ / "t.sqlite", "SELECT Born FROM tricky WHERE Born IS NOT NULL ORDER BY rowid"),
              (Rows{{"2089-12-25"}, {"2090-01-02"}, {"1999-12-31"}}));
    const Result r = fcdb({"export", "-f", "jsonl", "--types", "auto", "--century-pivot", "0", "tricky.FOL"});
    EXPECT_EQ(Json::parse(splitLines(r.out, '\n').at(1).at(0))["Born"], "1990-01-02");
    EXPECT_EQ(fcdb({"export", "--century-pivot", "101", "tricky.FOL"}).status, 2);
}

TEST_F(Spreadsheet, JsonLinesWritesJsonTypesWithTypesAuto) {
    const Result r = fcdb({"export", "-f", "jsonl", "--types", "auto", "tricky.FOL"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Rows lines = splitLines(r.out, '\n');
    ASSERT_EQ(lines.size(), 4u);
    for (size_t row = 0; row < 4; ++row) {
        const Json object = Json::parse(lines[row][0]);
        for (const Tricky &c : tricky()) {
            const Json &got = object[c.name];
            EXPECT_EQ(got, expectedJson(c, row)) << c.name << " " << c.typed[row];
            if (c.kind == 'i') {
                EXPECT_TRUE(got.is_number_integer()) << c.name;
            }
        }
    }
    // Without --types the values are the text, as before.
    const Result text = fcdb({"export", "-f", "jsonl", "tricky.FOL"});
    EXPECT_EQ(Json::parse(splitLines(text.out, '\n').at(0).at(0))["Amount"], "1,234.50");
}

TEST_F(Spreadsheet, TextFormatsWritePlainNumbersAndIsoDatesWithTypesAuto) {
    const Result r = fcdb({"export", "--types", "auto", "tricky.FOL"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Rows rows = parseCsv(r.out);
    ASSERT_EQ(rows.size(), 5u);
    auto column = [&](const std::string &name) {
        const size_t i = std::find(rows[0].begin(), rows[0].end(), name) - rows[0].begin();
        std::vector<std::string> values;
        for (size_t row = 1; row < rows.size(); ++row) values.push_back(rows[row].at(i));
        return values;
    };
    EXPECT_EQ(column("Amount"), (std::vector<std::string>{"1234.50", "12.50", "-3.00", "0.75"}));
    EXPECT_EQ(column("Deposit"), (std::vector<std::string>{"70.00", "0.00", "1234.50", "-5.00"}));
    EXPECT_EQ(column("Born"), (std::vector<std::string>{"1989-12-25", "1990-01-02", "1999-12-31", ""}));
    EXPECT_EQ(column("Paid"), (std::vector<std::string>{"true", "false", "true", ""}));
    EXPECT_EQ(column("ZIP"), (std::vector<std::string>{"02134", "00501", "12345", ""}));
    EXPECT_EQ(column("Coins"), (std::vector<std::string>{"$1.00", "£1.00", "$2.00", ""}));
    // Typed table columns are as wide as their plain values.
    const Result table = fcdb({"export", "-f", "table", "--types", "auto", "tricky.FOL"});
    EXPECT_NE(table.out.find("1989-12-25 | "), std::string::npos) << table.out;
}

TEST_F(Spreadsheet, InfoShowsEachFieldsType) {
    const Result r = fcdb({"info", "--json", "tricky.FOL"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json fields = Json::parse(r.out)[0]["fields"];
    ASSERT_EQ(fields.size(), tricky().size());
    for (size_t i = 0; i < fields.size(); ++i) {
        const Tricky &c = tricky()[i];
        EXPECT_EQ(fields[i]["type"], c.info.substr(0, c.info.find(' '))) << c.name;
        if (c.kind == 'i' || c.kind == 'r') {
            EXPECT_EQ("number " + fields[i]["format"].get<std::string>(), c.info);
        }
    }
    EXPECT_EQ(fields[11]["currency"], "$");
    EXPECT_EQ(fields[11]["decimals"], 2);
    EXPECT_EQ(fields[11]["thousands"], true);
    const Result text = fcdb({"info", "tricky.FOL"});
    EXPECT_NE(text.out.find("     12      9  number $#,##0.00  none      Deposit\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("      6      9  date              none      Born\n"), std::string::npos) << text.out;
}

// A batch into one workbook: a sheet per input in input order, named after
// the file, unique, at most 31 characters, without : \ / ? * [ ] and outer
// apostrophes; a file that cannot be read is left out.
TEST_F(Spreadsheet, XlsxTakesABatchAsOneSheetPerInput) {
    const std::vector<uint8_t> db = test::Db::v3({"Name"}).record({"Ann"}).build().bytes;
    const std::vector<std::string> inputs = {"a/people.FOL", "b/People.FOL", "what[if]?.FOL",
                                             std::string(40, 'L') + ".FOL", std::string(40, 'L') + "x.FOL",
                                             "'quoted'.FOL", "History.FOL", "bad.FOL"};
    for (const std::string &in : inputs) write(in, db);
    write("bad.FOL", std::vector<uint8_t>(512, 0x41));
    std::vector<std::string> args{"export", "--quiet", "-f", "xlsx", "-o", "all.xlsx"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const Result r = fcdb(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fcdb: bad.FOL: not a First Choice database, or its block structure is damaged\n");
    const Json book = readXlsx("all.xlsx");
    std::vector<std::string> names;
    for (const Json &sheet : book["sheets"]) {
        names.push_back(sheet["name"]);
        EXPECT_EQ(sheet["rows"], Json::parse(R"([[{"type": "s", "value": "Name", "format": "General", "bold": true}],
                                                 [{"type": "s", "value": "Ann", "format": "General", "bold": false}]])"));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"people", "People_2", "what_if__", std::string(31, 'L'),
                                               std::string(29, 'L') + "_2", "quoted", "History_2"}));
    EXPECT_EQ(listing(), (std::vector<std::string>{"'quoted'.FOL", "History.FOL", std::string(40, 'L') + ".FOL",
                                                   std::string(40, 'L') + "x.FOL", "a", "all.xlsx", "b", "bad.FOL",
                                                   "tricky.FOL", "what[if]?.FOL"}))
        << "no temporary file is left behind";
}

// First Choice's own files, through XLSX: names and values as typed.
TEST_F(Spreadsheet, RealDatabasesConvertToXlsxAsTyped) {
    const fs::path realdb = FCDB_REALDB_DIR;
    if (!fs::exists(realdb / "CUST.FOL")) GTEST_SKIP() << "no databases written by the real program in " << realdb;
    const std::vector<std::string> names = {"CUST", "ACCENT"};
    std::vector<std::string> args{"export", "-f", "xlsx", "-o", "real.xlsx"};
    for (const std::string &n : names) args.push_back((realdb / (n + ".FOL")).string());
    const Result r = fcdb(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Json book = readXlsx("real.xlsx");
    ASSERT_EQ(book["sheets"].size(), names.size());
    for (size_t s = 0; s < names.size(); ++s) {
        SCOPED_TRACE(names[s]);
        const Json &sheet = book["sheets"][s];
        EXPECT_EQ(sheet["name"], names[s]);
        std::ifstream in(realdb / (names[s] + ".expected.json"));
        const Json expected = Json::parse(in);
        auto utf8 = [](const Json &codePoints) { return fromCodePoints(codePoints.get<std::string>()); };
        const Json &rows = sheet["rows"];
        ASSERT_EQ(rows.size(), expected["records"].size() + 1);
        for (size_t i = 0; i < expected["fields"].size(); ++i) EXPECT_EQ(rows[0][i]["value"], utf8(expected["fields"][i]));
        for (size_t r = 0; r < expected["records"].size(); ++r)
            for (size_t i = 0; i < expected["records"][r].size(); ++i) {
                const std::string want = utf8(expected["records"][r][i]);
                const Json &cell = rows[r + 1][i];
                if (want.empty()) {
                    EXPECT_TRUE(cell.is_null()) << cell;
                    continue;
                }
                EXPECT_EQ(cell["type"], "s");
                EXPECT_EQ(cell["value"], want);
            }
    }
}

// CSV for spreadsheets: a byte-order mark, so that the text is read as
// UTF-8, and CRLF line ends.
TEST_F(Spreadsheet, ExcelCsvStartsWithAByteOrderMark) {
    write("people.FOL", test::Db::v3({"Name", "Town"}).record({cp437("Zoë"), cp437("Zürich")}).build().bytes);
    const Result r = fcdb({"export", "--excel", "people.FOL"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\xEF\xBB\xBFName,Town\r\nZoë,Zürich\r\n");
    ASSERT_EQ(fcdb({"export", "--excel", "-o", "out/", "people.FOL"}).status, 0);
    EXPECT_EQ(read("out/people.csv"), r.out);
    const Result tsv = fcdb({"export", "-f", "tsv", "--bom", "people.FOL"});
    EXPECT_EQ(tsv.out, "\xEF\xBB\xBFName\tTown\nZoë\tZürich\n");
    for (const std::vector<std::string> &bad : std::vector<std::vector<std::string>>{
             {"export", "--excel", "-f", "tsv", "people.FOL"},
             {"export", "--excel", "--encoding", "raw", "people.FOL"},
             {"export", "--bom", "-f", "jsonl", "people.FOL"},
             {"export", "--bom", "-f", "xlsx", "-o", "x.xlsx", "people.FOL"},
             {"export", "--types", "numbers", "people.FOL"}}) {
        const Result u = fcdb(bad);
        EXPECT_EQ(u.status, 2) << bad[1] << " " << bad[2];
        EXPECT_NE(u.err.find("Run 'fcdb export --help' for more."), std::string::npos) << u.err;
    }
}

} // namespace
} // namespace fcdb::clitest

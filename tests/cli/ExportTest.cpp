// fcdb export: every format read back value by value, on builder-made
// databases of both layouts; the text conversion; unique column names; the
// warnings about cut values and large files.
#include "CliHarness.h"

#include <nlohmann/json.hpp>

namespace fcdb::clitest {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Accents, a quote and a comma (CSV quoting), an empty value, a value typed
// over two lines, one with a hyphen at the line end, outer blanks, a value of
// three 128-byte chunks.
Sample contacts(bool version3) {
    const std::string longNote = "Long: " + std::string(150, 'x') + " " + std::string(150, 'y');
    Sample s;
    s.label = version3 ? "v3" : "v2";
    s.version3 = version3;
    s.names = {"Name", "Straße", "Notes"};
    if (version3) s.widthMarks = {"W14", "W12", "W30"};
    s.typed = {
        {"Café Müller", "Hauptstraße 5", "Likes \"strong\" coffee, black"},
        {"Zoë Ärger", "", "First line\nsecond line"},
        {"  Bob  Marsh  ", "Elm Rd.", "A well-\nknown note"},
        {"Ann", "Gasse 1", longNote},
    };
    s.shown = {
        {"Café Müller", "Hauptstraße 5", "Likes \"strong\" coffee, black"},
        {"Zoë Ärger", "", "First line second line"},
        {"Bob  Marsh", "Elm Rd.", "A well-known note"},
        {"Ann", "Gasse 1", longNote},
    };
    return s;
}

struct FormatCase {
    std::string format;
    bool layout3;
};

void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.format << (c.layout3 ? " v3" : " v2"); }

class ExportFormat : public CliTest, public ::testing::WithParamInterface<FormatCase> {};

// Characters in UTF-8 text.
size_t chars(const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

std::vector<std::string> splitOn(std::string line, const std::string &separator) {
    std::vector<std::string> parts;
    for (size_t at; (at = line.find(separator)) != std::string::npos; line.erase(0, at + separator.size()))
        parts.push_back(line.substr(0, at));
    parts.push_back(line);
    return parts;
}

TEST_P(ExportFormat, GivesBackEveryValue) {
    const Sample s = contacts(GetParam().layout3);
    write("db.FOL", s);
    const std::string format = GetParam().format;
    const bool toFile = format == "sqlite";
    std::vector<std::string> args{"export", "-f", format, "db.FOL"};
    if (toFile) args.insert(args.end() - 1, {"-o", "db.sqlite"});
    const Result r = fcdb(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    Rows expected{s.names};
    expected.insert(expected.end(), s.shown.begin(), s.shown.end());
    if (format == "csv") {
        EXPECT_EQ(parseCsv(r.out), expected);
        EXPECT_NE(r.out.find("\"Likes \"\"strong\"\" coffee, black\"\r\n"), std::string::npos) << r.out;
    } else if (format == "tsv") {
        EXPECT_EQ(splitLines(r.out, '\t'), expected);
    } else if (format == "jsonl") {
        Rows got;
        for (const auto &line : splitLines(r.out, '\n')) {
            const auto object = nlohmann::ordered_json::parse(line.at(0));
            if (got.empty()) {
                got.emplace_back();
                for (const auto &[key, value] : object.items()) got.back().push_back(key);
            }
            got.emplace_back();
            for (const auto &[key, value] : object.items()) got.back().push_back(value.get<std::string>());
        }
        EXPECT_EQ(got, expected);
    } else if (format == "sqlite") {
        Rows columns = sqliteRows(dir_ / "db.sqlite", "SELECT name FROM pragma_table_info('db') ORDER BY cid");
        Rows got{{}};
        for (const auto &c : columns) got.front().push_back(c.at(0));
        for (const auto &row : sqliteRows(dir_ / "db.sqlite", "SELECT * FROM db ORDER BY rowid")) got.push_back(row);
        EXPECT_EQ(got, expected);
        const Rows meta = sqliteRows(dir_ / "db.sqlite",
                                     "SELECT position, name, column_name, display_width FROM fcdb_fields "
                                     "WHERE table_name = 'db' ORDER BY position");
        ASSERT_EQ(meta.size(), 3u);
        for (size_t i = 0; i < meta.size(); ++i) {
            EXPECT_EQ(meta[i][0], std::to_string(i + 1));
            EXPECT_EQ(meta[i][1], s.names[i]);
            EXPECT_EQ(meta[i][2], s.names[i]);
            if (s.version3) {
                EXPECT_EQ(meta[i][3], s.widthMarks[i].substr(1));
            }
        }
        EXPECT_EQ(sqliteRows(dir_ / "db.sqlite", "SELECT table_name, source, format, records FROM fcdb_tables"),
                  (Rows{{"db", "db.FOL", "First Choice (Database)", "4"}}));
    } else if (format == "table") {
        // Every column as wide as the field's display width; a wider value is
        // cut, its last character a marker; the last column is not padded.
        const Rows lines = splitLines(r.out, '\n');
        ASSERT_EQ(lines.size(), expected.size() + 1);
        std::vector<size_t> widths;
        for (const std::string &dashes : splitOn(lines[1][0], "-+-")) widths.push_back(dashes.size());
        if (s.version3) {
            EXPECT_EQ(widths, (std::vector<size_t>{14, 12, 30}));
        }
        for (size_t row = 0; row < expected.size(); ++row) {
            const std::vector<std::string> cells = splitOn(lines[row == 0 ? 0 : row + 1][0], " | ");
            ASSERT_EQ(cells.size(), widths.size());
            for (size_t i = 0; i < cells.size(); ++i) {
                const std::string &want = expected[row][i];
                std::string cell = cells[i];
                if (i + 1 < cells.size()) {
                    EXPECT_EQ(chars(cell), widths[i]) << cell;
                }
                cell.erase(cell.find_last_not_of(' ') + 1);
                if (chars(want) <= widths[i]) {
                    EXPECT_EQ(cell, want);
                    continue;
                }
                EXPECT_EQ(chars(cell), widths[i]) << cell;
                ASSERT_GE(cell.size(), 3u);
                EXPECT_EQ(cell.substr(cell.size() - 3), "\xE2\x80\xA6") << cell;
                EXPECT_EQ(want.rfind(cell.substr(0, cell.size() - 3), 0), 0u) << cell << " / " << want;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, ExportFormat,
                         ::testing::Values(FormatCase{"csv", true}, FormatCase{"csv", false}, FormatCase{"tsv", true},
                                           FormatCase{"tsv", false}, FormatCase{"jsonl", true},
                                           FormatCase{"jsonl", false}, FormatCase{"sqlite", true},
                                           FormatCase{"sqlite", false}, FormatCase{"table", true},
                                           FormatCase{"table", false}),
                         [](const auto &info) {
                             return info.param.format + (info.param.layout3 ? "_v3" : "_v2");
                         });

// One byte in a name and a value, read in each code page.
TEST_F(CliTest, ConvertsTheCodePageToUtf8) {
    // 0x81: ü in 437 and 850, undefined in 1252; 0x9B: ¢ in 437, ø in 850;
    // 0x80: € in 1252; 0xE9: Θ in 437, é in latin1.
    write("db.FOL", test::Db::v3({"Men\x81"}).record({"\x81\x9B\x80\xE9"}).build().bytes);
    struct Case {
        std::string encoding, header, value;
    };
    const std::vector<Case> cases = {
        {"cp437", "Menü", "ü¢ÇΘ"},
        {"cp850", "Menü", "üøÇÚ"},
        {"cp1252", "Men\uFFFD", "\uFFFD›€é"},
        {"latin1", "Men\u0081", "\u0081\u009B\u0080é"},
        {"raw", "Men\x81", "\x81\x9B\x80\xE9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoding);
        const Result r = fcdb({"export", "--encoding", c.encoding, "db.FOL"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(parseCsv(r.out), (Rows{{c.header}, {c.value}}));
    }
    const Result byDefault = fcdb({"export", "-f", "jsonl", "db.FOL"});
    EXPECT_EQ(byDefault.out, "{\"Menü\":\"ü¢ÇΘ\"}\n");
}

// Empty and repeated names get keys of their own in every format that needs
// them; SQLite compares column names without case.
TEST_F(CliTest, GivesEmptyAndRepeatedNamesUniqueKeys) {
    write("db.FOL", test::Db::v3({"City", "", "City", "city"}).record({"a", "b", "c", "d"}).build().bytes);
    const std::vector<std::string> keys{"City", "field_2", "City_2", "city_3"};
    const Result csv = fcdb({"export", "db.FOL"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(parseCsv(csv.out).at(0), keys);
    const Result jsonl = fcdb({"export", "-f", "jsonl", "db.FOL"});
    EXPECT_EQ(jsonl.out, "{\"City\":\"a\",\"field_2\":\"b\",\"City_2\":\"c\",\"city_3\":\"d\"}\n");
    const Result sqlite = fcdb({"export", "-f", "sqlite", "-o", "db.sqlite", "db.FOL"});
    ASSERT_EQ(sqlite.status, 0) << sqlite.err;
    EXPECT_EQ(sqliteRows(dir_ / "db.sqlite", "SELECT name, column_name FROM fcdb_fields ORDER BY position"),
              (Rows{{"City", "City"}, {"", "field_2"}, {"City", "City_2"}, {"city", "city_3"}}));
    EXPECT_EQ(sqliteRows(dir_ / "db.sqlite", "SELECT * FROM db"), (Rows{{"a", "b", "c", "d"}}));
}

// A field name is quoted as an identifier: it names a column and does nothing else.
TEST_F(CliTest, SqliteTakesAnyFieldNameAsAColumnName) {
    const std::string hostile = "x\" TEXT); DROP TABLE fcdb_fields; --";
    write("sqlite_master.FOL", test::Db::v3({hostile, "a\"\"b"}).record({"1", "'); DROP TABLE t; --"}).build().bytes);
    const Result r = fcdb({"export", "-f", "sqlite", "-o", "out.sqlite", "sqlite_master.FOL"});
    ASSERT_EQ(r.status, 0) << r.err;
    // sqlite_ names are SQLite's own: the table takes another.
    EXPECT_EQ(sqliteRows(dir_ / "out.sqlite", "SELECT name FROM pragma_table_info('db_sqlite_master')"),
              (Rows{{hostile}, {"a\"\"b"}}));
    EXPECT_EQ(sqliteRows(dir_ / "out.sqlite", "SELECT * FROM db_sqlite_master"), (Rows{{"1", "'); DROP TABLE t; --"}}));
    EXPECT_EQ(sqliteRows(dir_ / "out.sqlite", "SELECT count(*) FROM fcdb_fields"), (Rows{{"2"}}));
}

// Several databases into one SQLite file: a table each, a bad one left out.
TEST_F(CliTest, SqliteTakesSeveralDatabasesIntoOneFile) {
    write("a/people.FOL", test::Db::v3({"Name"}).record({"Ann"}).build().bytes);
    write("b/people.FOL", test::Db::v2({"Name", "Age"}).record({"Bo", "7"}).build().bytes);
    write("bad.FOL", std::vector<uint8_t>(512, 0x41));
    const Result r = fcdb({"export", "--quiet", "-f", "sqlite", "-o", "all.sqlite", "a/people.FOL", "bad.FOL", "b/people.FOL"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fcdb: bad.FOL: not a First Choice database, or its block structure is damaged\n");
    EXPECT_EQ(sqliteRows(dir_ / "all.sqlite", "SELECT table_name, source, records FROM fcdb_tables ORDER BY rowid"),
              (Rows{{"people", "a/people.FOL", "1"}, {"people_2", "b/people.FOL", "1"}}));
    EXPECT_EQ(sqliteRows(dir_ / "all.sqlite", "SELECT * FROM people_2"), (Rows{{"Bo", "7"}}));
}

// A value at the filter's limit of 1024 characters: one warning per field
// and file, however many values reach it.
TEST_F(CliTest, WarnsOncePerFieldOfValuesThatMayHaveBeenCut) {
    write("long.FOL", test::Db::v3({"Notes", "Short", "Other"})
                          .record({std::string(1100, 'a'), "x", std::string(1024, 'c')})
                          .record({std::string(1500, 'b'), "y", "z"})
                          .build()
                          .bytes);
    const Result r = fcdb({"export", "long.FOL"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "fcdb: warning: long.FOL: field \"Notes\" has a value of 1024 characters, the filter's limit: it may "
              "have been cut\n"
              "fcdb: warning: long.FOL: field \"Other\" has a value of 1024 characters, the filter's limit: it may "
              "have been cut\n");
    const Rows rows = parseCsv(r.out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][0], std::string(1024, 'a'));
    EXPECT_EQ(rows[2][0], std::string(1024, 'b'));
}

// Past 4 MiB the format's block numbers reach nothing: a warning, and the
// database is converted as far as it goes.
TEST_F(CliTest, WarnsAboutFilesLargerThanTheFormatReaches) {
    test::Built big = test::Db::v3({"Name"}).record({"Ann"}).build();
    big.appendBlocks(32768 - static_cast<int>(big.bytes.size() / 128) + 1);
    write("big.FOL", big.bytes);
    const Result r = fcdb({"export", "big.FOL"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "fcdb: warning: big.FOL: the file is larger than 4 MiB; the format's 16-bit block numbers "
                     "reach only its first 4 MiB, so anything after that is not read\n");
    EXPECT_EQ(parseCsv(r.out), (Rows{{"Name"}, {"Ann"}}));
}

} // namespace
} // namespace fcdb::clitest

// fcdb info, --version and --help.
#include "CliHarness.h"

#include <nlohmann/json.hpp>

#include <regex>

namespace fcdb::clitest {
namespace {

TEST_F(CliTest, InfoDescribesFieldsAndRecords) {
    write("people.FOL", test::Db::v3({"Name", cp437("Straße"), ""})
                            .fieldDefs({"W20", "W5", "W33"})
                            .record({"Ann", "x", "y"})
                            .record({"Bo", "", ""})
                            .build()
                            .bytes);
    write("v2.FOL", test::Db::v2({"Title"}).record({"A title of twenty-two"}).build().bytes);

    const Result text = fcdb({"info", "people.FOL", "v2.FOL"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "people.FOL\n"
                        "  format:  First Choice (Database)\n"
                        "  fields:  3\n"
                        "  records: 2\n"
                        "      #  width  type              declared  name\n"
                        "      1     20  text              none      Name\n"
                        "      2      5  text              none      Straße\n"
                        "      3     33  yesno             none      (no name; exported as field_3)\n"
                        "\n"
                        "v2.FOL\n"
                        "  format:  First Choice (Database)\n"
                        "  fields:  1\n"
                        "  records: 1\n"
                        "      #  width  type              declared  name\n"
                        "      1     23  text              none      Title\n");

    write("bad.FOL", std::vector<uint8_t>(200, 1));
    const Result json = fcdb({"info", "--quiet", "--json", "people.FOL", "bad.FOL"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.err, "fcdb: bad.FOL: not a First Choice database, or its block structure is damaged\n");
    const auto doc = nlohmann::json::parse(json.out);
    const auto expected = nlohmann::json::parse(R"json([
      {"file": "people.FOL", "kind": "database", "puid": "fmt/1284", "format": "First Choice (Database)", "records": 2,
       "fields": [
        {"position": 1, "name": "Name", "key": "Name", "width": 20, "type": "text", "declared": "none"},
        {"position": 2, "name": "Straße", "key": "Straße", "width": 5, "type": "text", "declared": "none"},
        {"position": 3, "name": "", "key": "field_3", "width": 33, "type": "yesno", "declared": "none"}]},
      {"file": "bad.FOL", "error": "not a First Choice database, or its block structure is damaged", "kind": "unknown"}
    ])json");
    EXPECT_EQ(doc, expected);
}

// Each column: its name, its mark (none: no mark), its values, and what
// info and fcdb_fields say of it: the declared type and the type taken.
struct DeclaredCase {
    std::string name;
    uint8_t mark;   // 0x81 text ... 0x85 yes/no; 0: none
    std::vector<std::string> values;
    std::string declared;
    std::string type;
};

const std::vector<DeclaredCase> &declaredCases() {
    static const std::vector<DeclaredCase> cases = {
        {"Code", 0x81, {"12", "7"}, "text", "number"},                      // the default mark: from the values
        {"Amount", 0x82, {"12.50", "-3"}, "numeric", "number"},
        {"Zip", 0x82, {"02134", "00501"}, "numeric", "text"},               // never 2134
        {"Born", 0x83, {"12/25/89", "1/2/90"}, "date", "date"},
        {"Stamp", 0x83, {"12/25/89", "soon"}, "date", "text"},
        {"At", 0x84, {"10:30 am", "23:05"}, "time", "text"},                 // no time type yet
        {"Paid", 0x85, {"Y", "n"}, "yesno", "yesno"},
        {"Count", 0, {"3", "4"}, "none", "number"},              // found from the values
    };
    return cases;
}

std::vector<uint8_t> declaredDb(int version) {
    test::Db db = version == 2 ? test::Db::v2() : test::Db::v3();
    std::vector<test::Entry> form;
    for (const DeclaredCase &c : declaredCases()) form.push_back(test::typedLabelItem(c.name, c.mark));
    db.form(form);
    if (version == 3) db.fieldCount(static_cast<uint16_t>(form.size()));
    for (size_t r = 0; r < 2; ++r) {
        std::vector<test::Entry> values;
        for (const DeclaredCase &c : declaredCases()) values.emplace_back(c.values[r]);
        db.record(values);
    }
    return db.build().bytes;
}

TEST_F(CliTest, InfoAndSqliteGiveEachFieldsDeclaredType) {
    for (int version : {2, 3}) {
        SCOPED_TRACE("version " + std::to_string(version));
        write("typed.FOL", declaredDb(version));
        const Result json = fcdb({"info", "--json", "typed.FOL"});
        ASSERT_EQ(json.status, 0) << json.err;
        const auto fields = nlohmann::json::parse(json.out)[0]["fields"];
        ASSERT_EQ(fields.size(), declaredCases().size());
        for (size_t i = 0; i < fields.size(); ++i) {
            const DeclaredCase &c = declaredCases()[i];
            EXPECT_EQ(fields[i]["name"], c.name);
            EXPECT_EQ(fields[i]["declared"], c.declared) << c.name;
            EXPECT_EQ(fields[i]["type"], c.type) << c.name;
        }

        const Result text = fcdb({"info", "typed.FOL"});
        EXPECT_NE(text.out.find("      3     10  text              numeric   Zip\n"), std::string::npos) << text.out;

        fs::remove(dir_ / "typed.sqlite");
        const Result sqlite = fcdb({"export", "-f", "sqlite", "-o", "typed.sqlite", "typed.FOL"});
        ASSERT_EQ(sqlite.status, 0) << sqlite.err;
        std::vector<std::vector<std::string>> expected;
        for (const DeclaredCase &c : declaredCases()) expected.push_back({c.name, c.declared, c.type});
        EXPECT_EQ(sqliteRows(dir_ / "typed.sqlite",
                             "SELECT name, declared_type, type FROM fcdb_fields ORDER BY position"),
                  expected);
        // The values as typed where the column stays text, as numbers where it is one.
        EXPECT_EQ(sqliteRows(dir_ / "typed.sqlite", "SELECT Code, Zip, typeof(Zip), Amount, At FROM typed"),
                  (std::vector<std::vector<std::string>>{{"12", "02134", "text", "12.5", "10:30 am"},
                                                         {"7", "00501", "text", "-3.0", "23:05"}}));
    }
}

// A SQLite file that fcdb_fields was made in before it had declared types
// takes one more database: its fields so far declared "none".
TEST_F(CliTest, SqliteAppendAddsTheDeclaredTypeColumn) {
    write("typed.FOL", declaredDb(3));
    const fs::path db = dir_ / "old.sqlite";
    const Result made = run("/usr/bin/sqlite3", {db.string(),
        "CREATE TABLE fcdb_fields (table_name TEXT NOT NULL, position INTEGER NOT NULL, name TEXT NOT NULL,"
        " column_name TEXT NOT NULL, display_width INTEGER NOT NULL, type TEXT NOT NULL, rule TEXT NOT NULL,"
        " currency TEXT, decimals INTEGER, thousands INTEGER, PRIMARY KEY (table_name, position));"
        " INSERT INTO fcdb_fields VALUES ('old', 1, 'A', 'A', 5, 'text', 'the text as typed', NULL, NULL, NULL);"});
    if (made.status != 0) GTEST_SKIP() << "no sqlite3 here: " << made.err;
    const Result r = fcdb({"export", "-f", "sqlite", "--append", "-o", "old.sqlite", "typed.FOL"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sqliteRows(db, "SELECT table_name, name, declared_type FROM fcdb_fields WHERE position <= 2 "
                             "ORDER BY table_name, position"),
              (std::vector<std::vector<std::string>>{{"old", "A", "none"}, {"typed", "Code", "text"},
                                                     {"typed", "Amount", "numeric"}}));
}

// The program's own databases: every field was left text when they were made.
TEST_F(CliTest, RealDatabasesDeclareTheirFieldsText) {
    const fs::path realdb = FCDB_REALDB_DIR;
    if (!fs::exists(realdb / "CUST.FOL")) GTEST_SKIP() << "no databases written by the real program in " << realdb;
    const Result r = fcdb({"info", "--json", (realdb / "CUST.FOL").string(), (realdb / "ACCENT.FOL").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc.size(), 2u);
    for (const auto &db : doc) {
        ASSERT_FALSE(db["fields"].empty());
        for (const auto &f : db["fields"]) {
            EXPECT_EQ(f["declared"], "text") << db["file"] << " " << f["name"];
            EXPECT_EQ(f["type"], "text") << db["file"] << " " << f["name"];
        }
    }
}

TEST_F(CliTest, VersionNamesTheToolAndTheFilter) {
    const Result r = fcdb({"--version"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex(R"(^fcdb \d+\.\d+\.\d+\nfilter 1214, built [A-Z][a-z]{2} [ 0-9]\d \d{4} \d\d:\d\d:\d\d \(.*libfcdbfilter\.so\)\n$)")))
        << r.out;
}

TEST_F(CliTest, EveryCommandHasHelp) {
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"--help"}, {"export", "--help"}, {"info", "--help"}}) {
        const Result r = fcdb(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Usage: "), std::string::npos) << r.out;
    }
    EXPECT_NE(fcdb({"export", "--help"}).out.find("--encoding"), std::string::npos);
    EXPECT_NE(fcdb({"info", "--help"}).out.find("--json"), std::string::npos);
}

} // namespace
} // namespace fcdb::clitest

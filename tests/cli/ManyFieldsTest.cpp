// Databases of as many fields as a header can name (32,768): every text
// format takes them in time linear in the fields, SQLite says how many
// columns it can take. (Found by fuzz_host: JSON Lines cost the square of
// the fields, and SQLite failed with its own "too many columns".)
#include "CliHarness.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace fcdb::clitest {
namespace {

TEST_F(CliTest, AHeadersWorthOfFieldsGoesIntoEveryTextFormatAndSqliteSaysItsLimit) {
    // A form of 32,768 fields, all but the first without a name (they get
    // field_<position>); the one record gives the first a value.
    std::vector<std::string> names(0x8000);
    names[0] = "A";
    std::vector<std::string> values(0x8000);
    values[0] = "x";
    test::Db db = test::Db::v3(names);
    db.record(std::vector<test::Entry>(values.begin(), values.end()));
    write("wide.FOL", db.build().bytes);

    const Result jsonl = fcdb({"export", "-f", "jsonl", "wide.FOL"});
    ASSERT_EQ(jsonl.status, 0) << jsonl.err;
    const auto object = nlohmann::json::parse(jsonl.out);
    EXPECT_EQ(object.size(), 32768u);
    EXPECT_EQ(object["A"], "x");
    EXPECT_EQ(object["field_32768"], "");
    EXPECT_EQ(jsonl.out.rfind("{\"A\":\"x\",\"field_2\":\"\",\"field_3\":\"\",", 0), 0u) << "keys in field order";

    for (const std::string format : {"csv", "tsv", "table"}) {
        const Result r = fcdb({"export", "-f", format, "-o", "wide." + format, "wide.FOL"});
        EXPECT_EQ(r.status, 0) << format << ": " << r.err;
    }
    EXPECT_EQ(parseCsv(read("wide.csv"))[0].size(), 32768u);

    sqlite3 *memory = nullptr;
    sqlite3_open(":memory:", &memory);
    const int most = sqlite3_limit(memory, SQLITE_LIMIT_COLUMN, -1);
    sqlite3_close(memory);
    const Result sqlite = fcdb({"export", "-f", "sqlite", "-o", "wide.sqlite", "wide.FOL"});
    EXPECT_EQ(sqlite.status, 1);
    EXPECT_EQ(sqlite.err, "fcdb: wide.FOL: cannot write wide.sqlite: the database has 32768 fields, more than the " +
                              std::to_string(most) + " columns a SQLite table can have\n");
    EXPECT_FALSE(fs::exists(dir_ / "wide.sqlite"));
}

} // namespace
} // namespace fcdb::clitest

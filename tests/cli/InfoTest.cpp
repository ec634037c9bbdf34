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

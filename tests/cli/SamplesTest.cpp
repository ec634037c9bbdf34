// The bundled samples are what their description says, and fcdb converts
// them; the databases written by the real program (outside the repository,
// skipped when absent) come out as they were typed.
#include "BatchSet.h"
#include "CliHarness.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace fcdb::clitest {
namespace {

using Rows = std::vector<std::vector<std::string>>;
const fs::path kExamples = FCDB_EXAMPLES_DIR;

nlohmann::json description() {
    std::ifstream in(kExamples / "samples.json");
    return nlohmann::json::parse(in);
}

TEST_F(CliTest, SamplesAreWhatTheirDescriptionMakes) {
    const Result r = run(FCDB_MAKE_SAMPLES, {(kExamples / "samples.json").string(), dir_.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json samples = description();
    for (const auto &d : samples["databases"]) {
        const std::string file = d["file"];
        SCOPED_TRACE(file);
        EXPECT_EQ(read(kExamples / file), read(dir_ / file)) << "run the target samples to write them again";
    }
}

TEST_F(CliTest, SamplesConvertToWhatWasTyped) {
    const nlohmann::json samples = description();
    const std::vector<BatchFile> typed = bundledSamples();
    ASSERT_EQ(typed.size(), samples["databases"].size());
    for (size_t k = 0; k < typed.size(); ++k) {
        const auto &d = samples["databases"][k];
        const fs::path file = kExamples / typed[k].name;
        SCOPED_TRACE(file.string());
        const Result csv = fcdb({"export", file.string()});
        ASSERT_EQ(csv.status, 0) << csv.err;
        EXPECT_EQ(csv.err, "");
        EXPECT_EQ(parseCsv(csv.out), typed[k].rows);
        for (const std::string format : {"tsv", "jsonl", "sqlite", "table"}) {
            const Result r = fcdb({"export", "-f", format, "-o", "out/", file.string()});
            EXPECT_EQ(r.status, 0) << format << ": " << r.err;
        }
        const Result info = fcdb({"info", "--json", file.string()});
        ASSERT_EQ(info.status, 0) << info.err;
        const auto fields = nlohmann::json::parse(info.out)[0]["fields"];
        for (size_t i = 0; i < fields.size(); ++i)
            if (d["fields"][i].contains("width")) {
                EXPECT_EQ(fields[i]["width"], d["fields"][i]["width"]);
            }
    }
}

// .expected.json beside each: field names and values as typed, as code
// points 0-255 standing for the bytes of code page 437.
TEST_F(CliTest, RealDatabasesConvertToWhatWasTyped) {
    const fs::path realdb = FCDB_REALDB_DIR;
    if (!fs::exists(realdb / "CUST.FOL")) GTEST_SKIP() << "no databases written by the real program in " << realdb;
    const auto bytes = fromCodePoints;
    for (const std::string name : {"CUST", "ACCENT"}) {
        SCOPED_TRACE(name);
        std::ifstream in(realdb / (name + ".expected.json"));
        const auto expectedJson = nlohmann::json::parse(in);
        Rows expected(1);
        for (const auto &f : expectedJson["fields"]) expected[0].push_back(bytes(f));
        for (const auto &record : expectedJson["records"]) {
            expected.emplace_back();
            for (const auto &v : record) expected.back().push_back(bytes(v));
        }
        const Result r = fcdb({"export", (realdb / (name + ".FOL")).string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(parseCsv(r.out), expected);
    }
}

} // namespace
} // namespace fcdb::clitest

// describe(): what fcdb info says of a database, with its first records on
// request (the browser's preview); and an export's progress reports.
#include "fcdbhost/Describe.h"
#include "fcdbhost/Jobs.h"

#include "DbBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <utility>

namespace fcdb::host {
namespace {

namespace fs = std::filesystem;
using test::Db;

class DescribeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        filter_ = Filter::load(FCDB_FILTER_PATH, error);
        ASSERT_TRUE(filter_) << error;
        page_ = CodePage::named("cp437", error);
        ASSERT_TRUE(page_) << error;
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               (std::string("fcdb-describe-") + info->name() + "-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string &name, const std::vector<uint8_t> &bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }

    std::unique_ptr<Filter> filter_;
    std::optional<CodePage> page_;
    fs::path dir_;
};

TEST_F(DescribeTest, KeepsTheFirstRecordsConvertedAndCountsThemAll) {
    Db db = Db::v3({"Name", "City"});
    db.record({"Caf\x82", "Z\x81rich"}).record({"Bo", ""}).record({"Cy", "Oslo"});
    const std::string file = write("people.FOL", db.build().bytes);
    for (const auto &[keep, expected] : std::vector<std::pair<size_t, std::vector<std::vector<std::string>>>>{
             {0, {}},
             {2, {{"Café", "Zürich"}, {"Bo", ""}}},
             {10, {{"Café", "Zürich"}, {"Bo", ""}, {"Cy", "Oslo"}}}}) {
        SCOPED_TRACE(keep);
        FileReport report;
        Description d;
        ASSERT_TRUE(describe(*filter_, *page_, file, keep, d, report));
        EXPECT_EQ(d.records, 3u);
        EXPECT_EQ(d.firstRecords, expected);
        EXPECT_TRUE(report.messages.empty());
        const nlohmann::ordered_json json = describeJson(file, d);
        EXPECT_EQ(json["records"], 3);
        EXPECT_EQ(json["fields"][1]["name"], "City");
    }
}

TEST_F(DescribeTest, AFileThatIsNoDatabaseGetsFcdbsMessage) {
    const std::string file = write("letter.FOL", {'D', 'e', 'a', 'r', ' ', 'A', 'n', 'n'});
    FileReport report;
    Description d;
    EXPECT_FALSE(describe(*filter_, *page_, file, 5, d, report));
    EXPECT_TRUE(report.failed);
    ASSERT_EQ(report.messages.size(), 1u);
    EXPECT_EQ(report.messages[0], "fcdb: " + file + ": " + describeRefusal(9));
    EXPECT_TRUE(d.firstRecords.empty());
}

TEST_F(DescribeTest, AnExportTellsItsProgressEvery1024Records) {
    Db db = Db::v3({"N"});
    for (int i = 0; i < 2500; ++i) db.record({std::to_string(i)});
    ExportOptions options;
    options.files = {write("many.FOL", db.build().bytes)};
    options.output = (dir_ / "out").string() + "/";
    std::vector<std::pair<std::string, uint64_t>> told;
    options.progress = [&](const std::string &file, uint64_t records) { told.emplace_back(file, records); };
    ASSERT_EQ(runExport(*filter_, *page_, options), 0);
    const std::vector<std::pair<std::string, uint64_t>> expected = {{options.files[0], 1024}, {options.files[0], 2048}};
    EXPECT_EQ(told, expected);
    EXPECT_TRUE(fs::exists(dir_ / "out" / "many.csv"));
}

} // namespace
} // namespace fcdb::host

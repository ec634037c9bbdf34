// describe(): what fcdb info says of a database, with its first records on
// request (the browser's preview); and an export's progress reports.
#include "fcdbhost/Describe.h"
#include "fcdbhost/Jobs.h"

#include "DbBuilder.h"
#include "FilterFolderTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <utility>

namespace fcdb::host {
namespace {

namespace fs = std::filesystem;
using test::Db;

using DescribeTest = FilterFolderTest;

TEST_F(DescribeTest, KeepsTheFirstRecordsConvertedAndCountsThemAll) {
    Db db = Db::v3({"Name", "City", "Age"});
    db.record({"Caf\x82", "Z\x81rich", "31"}).record({"Bo", "", "7"}).record({"Cy", "Oslo", "12"});
    const std::string file = write("people.FOL", db.build().bytes);
    for (const auto &[keep, expected] : std::vector<std::pair<size_t, std::vector<std::vector<std::string>>>>{
             {0, {}},
             {2, {{"Café", "Zürich", "31"}, {"Bo", "", "7"}}},
             {10, {{"Café", "Zürich", "31"}, {"Bo", "", "7"}, {"Cy", "Oslo", "12"}}}}) {
        SCOPED_TRACE(keep);
        FileEvents events(0, file);
        Description d;
        ASSERT_TRUE(describe(*filter_, *page_, file, keep, d, events));
        EXPECT_EQ(d.records, 3u);
        EXPECT_EQ(d.firstRecords, expected);
        EXPECT_TRUE(events.events().empty());
        const nlohmann::ordered_json json = describeJson(file, d);
        EXPECT_EQ(json["records"], 3);
        EXPECT_EQ(json["fields"][1]["name"], "City");
        // The types of every record, whether the first ones are kept or not.
        EXPECT_EQ(json["fields"][1]["type"], "text");
        EXPECT_EQ(json["fields"][2]["type"], "number");
    }
}

TEST_F(DescribeTest, AFileThatIsNoDatabaseIsARefusalEvent) {
    const std::string file = write("letter.FOL", {'D', 'e', 'a', 'r', ' ', 'A', 'n', 'n'});
    FileEvents events(0, file);
    Description d;
    EXPECT_FALSE(describe(*filter_, *page_, file, 5, d, events));
    EXPECT_TRUE(events.refused());
    ASSERT_EQ(events.events().size(), 1u);
    const Event &e = events.events()[0];
    EXPECT_EQ(e.kind, EventKind::Refusal);
    EXPECT_EQ(e.code, EventCode::NotADatabase);
    EXPECT_EQ(e.subject, file);
    EXPECT_EQ(e.text, describeRefusal(kNotADatabase));
    EXPECT_EQ(e.value("answer"), "9");
    EXPECT_TRUE(d.firstRecords.empty());
}

TEST_F(DescribeTest, AnExportTellsItsProgressEvery1024RecordsAndAtTheEnd) {
    // Records in the database, the counts told.
    const std::vector<std::pair<int, std::vector<uint64_t>>> cases = {
        {2500, {1024, 2048, 2500}},   // the last count once the reading is over
        {2048, {1024, 2048}},         // not told twice
        {3, {3}},
    };
    for (const auto &[count, counts] : cases) {
        Db db = Db::v3({"N"});
        for (int i = 0; i < count; ++i) db.record({std::to_string(i)});
        Request request;
        request.inputs = {write("many" + std::to_string(count) + ".FOL", db.build().bytes)};
        request.output = (dir_ / "out").string() + "/";
        struct Told : EventSink {
            std::vector<std::pair<std::string, uint64_t>> records;
            void event(const Event &e) override {
                if (e.code == EventCode::RecordsRead) records.emplace_back(e.subject, e.count);
            }
        } told;
        ASSERT_EQ(runExport(*filter_, request, told).outcome, JobResult::Outcome::Done) << count;
        std::vector<std::pair<std::string, uint64_t>> expected;
        for (uint64_t n : counts) expected.emplace_back(request.inputs[0], n);
        EXPECT_EQ(told.records, expected) << count;
        EXPECT_TRUE(fs::exists(dir_ / "out" / ("many" + std::to_string(count) + ".csv"))) << count;
    }
}

} // namespace
} // namespace fcdb::host

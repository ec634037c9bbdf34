// A database held open: records by position are the records of the loop,
// readings in batches and by position may interleave (also from two
// threads), refusals carry fcdb's messages, and an export writes the same
// bytes as fcdb export.
#include "fcdbhost/Database.h"
#include "fcdbhost/Jobs.h"

#include "DbBuilder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include <unistd.h>

namespace fcdb::host {
namespace {

namespace fs = std::filesystem;
using test::Db;
using Rows = std::vector<Database::Row>;

const Filter &filter() {
    static const std::unique_ptr<Filter> f = [] {
        std::string error;
        auto loaded = Filter::load(FCDB_FILTER_PATH, error);
        if (!loaded) ADD_FAILURE() << error;
        return loaded;
    }();
    return *f;
}

CodePage page(const std::string &name = "cp437") {
    std::string error;
    return *CodePage::named(name, error);
}

std::unique_ptr<Database> openDb(const std::vector<uint8_t> &bytes, Database::Failure &failure,
                                 Database::Options options = {}) {
    return Database::open(filter(), bytes, page(), options, failure);
}

// What a plain pass of the filter delivers, converted.
class Collect : public RecordSink {
public:
    bool fields(const std::string &, const std::vector<Field> &) override { return true; }
    bool record(Values values) override {
        rows.emplace_back();
        for (std::string_view v : values) rows.back().push_back(page().convert(v));
        return true;
    }
    Rows rows;
};

Rows readThrough(const std::vector<uint8_t> &bytes) {
    Collect c;
    EXPECT_EQ(filter().read(std::span<const uint8_t>(bytes), c).status, ReadResult::Status::Done);
    return c.rows;
}

Rows readInBatches(Database &db, size_t batch) {
    Rows rows;
    Database::Cursor cursor = db.begin();
    while (db.read(cursor, batch, rows) > 0) {
    }
    return rows;
}

std::string fileBytes(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<uint8_t> sixRecords(int version) {
    Db db = version == 2 ? Db::v2({"Name", "Notes"}) : Db::v3({"Name", "Notes"});
    db.record({"Ann", "short"}).record({"Bo", std::string(300, 'n') + " end"}).record({"Cy", "caf\x82"});
    db.record({"Di", ""}).record({"Ed", std::string(700, 'e')}).record({"Fay", "last"});
    return db.build().bytes;
}

// Layouts where the next record is not simply the next block: every record
// read by its position is the record the loop delivered at that place.
TEST(Database, RecordsByPositionAreTheRecordsOfTheLoop) {
    struct Case {
        const char *label;
        std::vector<uint8_t> bytes;
    };
    Db v3gaps = Db::v3({"Name", "Notes"});
    v3gaps.record({"Ann", "a"}).record({"Bo", std::string(400, 'b')}).record({"Cy", "c"}).record({"Di", "d"});
    v3gaps.gapBefore(1, 2).gapBefore(3, 1, 0x42).gapBefore(4, 3);
    Db v2shuffled = Db::v2({"Name", "Notes"});
    v2shuffled.record({"Ann", std::string(500, 'a')}).record({"Bo", "b"}).record({"Cy", "c"}).shuffleBlocks(7);
    // The header asks for more records than the chain holds: the last one
    // comes again, at the same position.
    Db v2short = Db::v2({"Name"});
    v2short.record({"Ann"}).record({"Bo"}).recordCount(4);
    const std::vector<Case> cases = {
        {"version 3", sixRecords(3)},
        {"version 2", sixRecords(2)},
        {"version 3 with gaps", v3gaps.build().bytes},
        {"version 2 shuffled", v2shuffled.build().bytes},
        {"version 2 chain shorter than the count", v2short.build().bytes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Database::Failure failure;
        const auto db = openDb(c.bytes, failure);
        ASSERT_TRUE(db) << failure.message;
        const Rows loop = readThrough(c.bytes);
        ASSERT_EQ(db->size(), loop.size());
        ASSERT_GE(loop.size(), 2u);
        for (size_t i = loop.size(); i-- > 0;) EXPECT_EQ(db->record(i), loop[i]) << "record " << i;
        EXPECT_EQ(readInBatches(*db, 1), loop);
        EXPECT_EQ(readInBatches(*db, 1000), loop);
    }
}

TEST(Database, KnowsItsFieldsAndReadsInTheCodePage) {
    Database::Failure failure;
    const auto db = openDb(Db::v3({"Name", "", "Name"}).record({"Z\x81rich", "x", "y"}).build().bytes, failure,
                           {.source = "dir/people.FOL", .file = {}});
    ASSERT_TRUE(db);
    EXPECT_EQ(db->head().name, "people");
    EXPECT_EQ(db->head().formatName, FCDB_FORMAT_NAME);
    std::vector<std::string> keys;
    for (const Column &c : db->head().columns) keys.push_back(c.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Name", "field_2", "Name_2"}));
    EXPECT_EQ(db->record(0), (Database::Row{"Zürich", "x", "y"}));
    EXPECT_TRUE(db->warnings().empty());
}

// A reading in batches keeps its place while records are read by position
// and other readings go on; two threads on one database get what one gets.
TEST(Database, ReadingsInterleaveAndThreadsShareOneDatabase) {
    const std::vector<uint8_t> bytes = sixRecords(3);
    const Rows loop = readThrough(bytes);
    Database::Failure failure;
    const auto db = openDb(bytes, failure);
    ASSERT_TRUE(db);
    Rows first, second;
    Database::Cursor a = db->begin(), b = db->begin();
    ASSERT_EQ(db->read(a, 2, first), 2u);
    EXPECT_EQ(db->record(5), loop[5]);
    ASSERT_EQ(db->read(b, 5, second), 5u);
    while (db->read(a, 3, first) > 0) {
    }
    EXPECT_EQ(first, loop);
    EXPECT_EQ(a.next(), loop.size());

    auto work = [&](Rows &out) {
        for (int round = 0; round < 50; ++round) {
            out = readInBatches(*db, 2);
            for (size_t i = 0; i < db->size(); ++i)
                if (db->record(i) != loop[i]) out.clear();
        }
    };
    Rows t1, t2;
    std::thread one(work, std::ref(t1)), two(work, std::ref(t2));
    one.join();
    two.join();
    EXPECT_EQ(t1, loop);
    EXPECT_EQ(t2, loop);
}

TEST(Database, RefusalsCarryTheFiltersAnswerAndFcdbsMessage) {
    const std::vector<std::pair<std::vector<uint8_t>, int32_t>> cases = {
        {std::vector<uint8_t>(300, 'A'), 9},
        {{}, 9},
        {Db::v3({"Name"}).recordCount(0).build().bytes, 10},
    };
    for (const auto &[bytes, answer] : cases) {
        Database::Failure failure;
        EXPECT_EQ(openDb(bytes, failure), nullptr);
        EXPECT_EQ(failure.status, ReadResult::Status::Refused);
        EXPECT_EQ(failure.refusal, answer);
        EXPECT_EQ(failure.message, describeRefusal(answer));
    }
}

TEST(Database, WarnsAsFcdbDoes) {
    Database::Failure failure;
    const auto db = openDb(Db::v3({"Notes"}).record({std::string(1100, 'a')}).build().bytes, failure);
    ASSERT_TRUE(db);
    EXPECT_EQ(db->warnings(), (std::vector<std::string>{"field \"Notes\" has a value of 1024 characters, the "
                                                        "filter's limit: it may have been cut"}));
}

class DatabaseExport : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("fcdb-database-test-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// Every format, from a file and from the same bytes held open.
TEST_F(DatabaseExport, WritesWhatFcdbExportWrites) {
    const std::vector<uint8_t> bytes = sixRecords(2);
    const fs::path input = dir_ / "people.FOL";
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    Database::Failure failure;
    const auto db = openDb(bytes, failure, {.source = input.string(), .file = input});
    ASSERT_TRUE(db);
    for (const FormatInfo &f : formats()) {
        SCOPED_TRACE(f.name);
        const fs::path ours = dir_ / (std::string("ours.") + f.extension);
        const fs::path theirs = dir_ / (std::string("theirs.") + f.extension);
        Request request;
        request.format = f.format;
        request.output = theirs.string();
        request.inputs = {input.string()};
        EventLog jobEvents;
        ASSERT_EQ(runExport(filter(), request, jobEvents).outcome, JobResult::Outcome::Done);
        EventLog events;
        std::string error;
        ASSERT_TRUE(db->exportTo({.format = f.format, .target = ours}, events, &error)) << error;
        EXPECT_EQ(fileBytes(ours), fileBytes(theirs));
        EXPECT_FALSE(db->exportTo({.format = f.format, .target = ours}, events, &error));
        ASSERT_EQ(events.events.size(), 2u);   // written, exists
        EXPECT_EQ(events.events[0].code, EventCode::OutputWritten);
        EXPECT_EQ(events.events[1].code, EventCode::OutputExists);
        EXPECT_EQ(events.events[1].subject, ours.string());
        EXPECT_TRUE(db->exportTo({.format = f.format, .target = ours, .replace = true}, events, &error)) << error;
    }
    EventLog events;
    std::string error;
    EXPECT_FALSE(db->exportTo({.format = Format::Csv, .target = input, .replace = true}, events, &error));
    EXPECT_EQ(error, "the output " + input.string() + " would overwrite the input " + input.string());
    EXPECT_EQ(events.events.back().code, EventCode::OverwritesInput);
    EXPECT_EQ(fileBytes(input).size(), bytes.size());

    const auto raw = Database::open(filter(), bytes, page("raw"), {}, failure);
    ASSERT_TRUE(raw);
    EXPECT_FALSE(raw->exportTo({.format = Format::Sqlite, .target = dir_ / "raw.sqlite"}, events, &error));
    EXPECT_EQ(error, "raw text cannot be written as sqlite, which holds UTF-8 text only");
    EXPECT_FALSE(fs::exists(dir_ / "raw.sqlite"));
}

} // namespace
} // namespace fcdb::host

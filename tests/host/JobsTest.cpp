// The jobs' events: what a batch tells its caller, kind by kind, in the
// order of the inputs, and the result it returns.
#include "fcdbhost/Describe.h"
#include "fcdbhost/Jobs.h"

#include "DbBuilder.h"
#include "FilterFolderTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fcdb::host {
namespace {

namespace fs = std::filesystem;
using test::Db;

class JobsTest : public FilterFolderTest {
protected:
    // Three records; the second takes two blocks (form 8, records 9 | 10-11 | 12).
    static Db three() {
        return Db::v3({"Name", "Notes"}).record({"Ann", "one"}).record({"Bo", std::string(150, 'b')}).record({"Cy", "3"});
    }
};

struct Seen : EventSink {
    std::vector<Event> events;
    size_t filesDone = 0;
    void event(const Event &e) override {
        if (e.code == EventCode::FilesDone) ++filesDone;
        if (e.kind != EventKind::Progress) events.push_back(e);
    }
};

TEST_F(JobsTest, ABatchTellsEachKindOfEventForEachInputInTheirOrder) {
    Request request;
    request.inputs = {write("good.FOL", three().build().bytes),
                      write("letter.FOL", std::vector<uint8_t>(300, 'x')),
                      write("cut.FOL", three().build().truncate(11 * 128).bytes),
                      write("blocked.FOL", three().build().bytes)};
    request.output = (dir_ / "out").string() + "/";
    request.salvage.mode = SalvageOptions::Mode::Refused;
    request.jobs = 4;
    fs::create_directories(dir_ / "out" / "blocked.csv");   // a folder where the output would go

    Seen seen;
    const JobResult result = runExport(*filter_, request, seen);
    EXPECT_EQ(result.outcome, JobResult::Outcome::Failed);
    EXPECT_EQ(result.converted, 1u);
    EXPECT_EQ(result.salvaged, 1u);
    EXPECT_EQ(result.refused, 1u);
    EXPECT_EQ(result.failed, 1u);
    EXPECT_EQ(result.outputs.size(), 2u);
    EXPECT_EQ(seen.filesDone, 4u);

    struct Want {
        size_t input;
        EventKind kind;
        EventCode code;
    };
    const std::vector<Want> want = {
        {0, EventKind::Written, EventCode::OutputWritten},
        {1, EventKind::Refusal, EventCode::NothingSalvaged},
        {2, EventKind::Note, EventCode::Salvaged},
        {2, EventKind::Warning, EventCode::SalvageWarning},
        {2, EventKind::Written, EventCode::OutputWritten},
        {3, EventKind::Failure, EventCode::NotAFile},
    };
    ASSERT_EQ(seen.events.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const Event &e = seen.events[i];
        EXPECT_EQ(e.input, want[i].input);
        EXPECT_EQ(e.kind, want[i].kind);
        EXPECT_EQ(e.code, want[i].code);
        EXPECT_EQ(e.text.rfind("fcdb", 0), std::string::npos) << "no program prefix: " << e.text;
        EXPECT_FALSE(e.text.empty());
    }
    EXPECT_EQ(seen.events[2].value("kept"), "1");
    EXPECT_EQ(seen.events[2].value("total"), "3");
    EXPECT_EQ(fs::path(seen.events[5].subject), dir_ / "out" / "blocked.csv");
    EXPECT_TRUE(fs::is_directory(dir_ / "out" / "blocked.csv"));
}

TEST_F(JobsTest, ABadRequestIsRefusedBeforeAnythingIsDone) {
    Request request;
    request.inputs = {write("good.FOL", three().build().bytes)};
    request.format = Format::Xlsx;
    request.streamIsTerminal = true;
    Seen seen;
    const JobResult result = runExport(*filter_, request, seen, stdout);
    EXPECT_EQ(result.outcome, JobResult::Outcome::BadRequest);
    EXPECT_EQ(result.problem, "-f xlsx writes a binary file, which a terminal cannot show; give -o FILE, or send "
                              "standard output to a file");
    EXPECT_TRUE(seen.events.empty());
}

// The shape of an export and standard input come with the request, so every
// front end gets them alike: the caller's stream for "-", none when it has none.
TEST_F(JobsTest, TheShapeAndStandardInputComeWithTheRequest) {
    const std::vector<uint8_t> bytes = three().build().bytes;
    std::FILE *in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), in);
    std::rewind(in);
    Request request;
    request.inputs = {"-"};
    request.output = (dir_ / "out.csv").string();
    request.columns = {"Notes", "1"};
    request.skip = 1;
    request.limit = 1;
    request.delimiter = ';';
    Seen seen;
    EXPECT_EQ(runExport(*filter_, request, seen, nullptr, in).outcome, JobResult::Outcome::Done);
    std::fclose(in);
    std::ifstream out(dir_ / "out.csv", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(out), {}), "Notes;Name\r\n" + std::string(150, 'b') + ";Bo\r\n");

    struct Case {
        std::string label;
        std::vector<std::string> columns;
        EventCode code;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no standard input", {}, EventCode::CannotRead, "there is no standard input here"},
        {"no such column", {"Town"}, EventCode::NoSuchColumn, "no column \"Town\" (the columns are Name, Notes, or 1 to 2)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        request.columns = c.columns;
        request.force = true;
        std::FILE *given = nullptr;
        if (!c.columns.empty()) {
            given = std::tmpfile();
            std::fwrite(bytes.data(), 1, bytes.size(), given);
            std::rewind(given);
        }
        Seen failed;
        EXPECT_EQ(runExport(*filter_, request, failed, nullptr, given).outcome, JobResult::Outcome::Failed);
        if (given != nullptr) std::fclose(given);
        ASSERT_EQ(failed.events.size(), 1u);
        EXPECT_EQ(failed.events[0].code, c.code);
        EXPECT_EQ(failed.events[0].subject, "standard input");
        EXPECT_EQ(failed.events[0].text, c.text);
    }
}

TEST_F(JobsTest, InfoDescribesEachDatabaseAsAnEvent) {
    Request request;
    request.command = Command::Info;
    request.inputs = {write("good.FOL", three().build().bytes), write("letter.FOL", std::vector<uint8_t>(300, 'x'))};
    struct Described : EventSink {
        std::vector<std::pair<size_t, uint64_t>> records;
        std::vector<EventCode> refusals;
        void event(const Event &e) override {
            if (e.kind == EventKind::Described) records.emplace_back(*e.input, e.description->records);
            if (e.kind == EventKind::Refusal) refusals.push_back(e.code);
        }
    } described;
    EXPECT_EQ(runInfo(*filter_, request, described).outcome, JobResult::Outcome::Failed);
    EXPECT_EQ(described.records, (std::vector<std::pair<size_t, uint64_t>>{{0, 3}}));
    EXPECT_EQ(described.refusals, std::vector<EventCode>{EventCode::NotADatabase});
}

} // namespace
} // namespace fcdb::host

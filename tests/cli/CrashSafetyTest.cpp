// What an export leaves when it cannot finish. Killed with SIGKILL at any
// moment (one file, a batch into a folder, several databases into one
// SQLite file), it never leaves a partial file under a final name: only
// complete outputs and its temporary files (".NAME.<12 hex digits>.tmp"),
// which the next export of the same outputs removes. A full disk and a
// folder it may not write give a clear message naming the output, exit
// status 1, and nothing under the final name.
#include "BatchSet.h"
#include "CliHarness.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace fcdb::clitest {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kKilled = 128 + SIGKILL;

struct Seen {
    std::string name;
    uintmax_t size = 0;
};

std::vector<Seen> look(const fs::path &folder) {
    std::vector<Seen> seen;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sizeError;   // a temporary file may be renamed meanwhile
        const uintmax_t size = fs::file_size(it->path(), sizeError);
        seen.push_back({it->path().filename().string(), sizeError ? 0 : size});
    }
    return seen;
}

// The output a temporary file is written for, or empty for any other name.
std::string temporaryFor(const std::string &name, const std::vector<std::string> &outputs) {
    for (const std::string &out : outputs) {
        const std::string head = "." + out + ".";
        if (name.size() != head.size() + 12 + 4 || name.rfind(head, 0) != 0 || !name.ends_with(".tmp")) continue;
        if (name.find_first_not_of("0123456789abcdef", head.size()) == head.size() + 12) return out;
    }
    return {};
}

// An export a kill may interrupt, and the files it writes into out/.
struct Scenario {
    std::string label;
    std::vector<std::string> args;   // fcdb's arguments without --force
    std::vector<std::string> outputs;
};

// When to kill: a test of what out/ holds while the export runs.
struct KillPoint {
    std::string label;
    std::function<bool(const std::vector<Seen> &now, const Scenario &s, const std::map<std::string, uintmax_t> &full)> ready;
};

class KillTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        // Builder-made databases of 2 to 4 MiB: an export takes long enough
        // for a kill to land while it writes.
        write("a.FOL", sizedDatabase(1, size_t{4} << 20, true).bytes);
        write("b.FOL", sizedDatabase(2, size_t{3} << 20, false).bytes);
        write("c.FOL", sizedDatabase(3, size_t{2} << 20, true).bytes);
        scenarios_ = {
            {"one file", {"export", "-o", "out/a.csv", "a.FOL"}, {"a.csv"}},
            {"one SQLite file", {"export", "-f", "sqlite", "-o", "out/b.sqlite", "b.FOL"}, {"b.sqlite"}},
            {"a batch into a folder", {"export", "-o", "out/", "-j", "2", "a.FOL", "b.FOL", "c.FOL"},
             {"a.csv", "b.csv", "c.csv"}},
            {"several databases into one SQLite file",
             {"export", "-f", "sqlite", "-o", "out/all.sqlite", "a.FOL", "b.FOL", "c.FOL"}, {"all.sqlite"}},
        };
        // What each writes when nothing stops it, and how long it takes.
        for (size_t i = 0; i < scenarios_.size(); ++i) {
            fs::create_directories(dir_ / "out");
            const auto begun = Clock::now();
            const Result r = fcdb(scenarios_[i].args);
            durations_.push_back(Clock::now() - begun);
            ASSERT_EQ(r.status, 0) << scenarios_[i].label << ": " << r.err;
            fs::rename(dir_ / "out", reference(i));
        }
    }

    fs::path reference(size_t scenario) const { return dir_ / ("reference-" + std::to_string(scenario)); }

    // Starts the export and kills it once `ready` holds for what is in
    // out/; or, when `ready` is empty, after `delay`. True when the kill
    // landed before the export ended.
    bool killed(const Scenario &s, const std::function<bool(const std::vector<Seen> &)> &ready,
                std::chrono::nanoseconds delay = {}) {
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
        const pid_t pid = start(FCDB_EXE, s.args);
        if (ready) {
            for (int status; !ready(look(dir_ / "out"));)
                if (waitpid(pid, &status, WNOHANG) == pid) return false;   // over before the point
        } else {
            std::this_thread::sleep_for(delay);
        }
        kill(pid, SIGKILL);
        return finish(pid).status == kKilled;
    }

    // Every file in out/ is a complete output or a temporary file of one.
    void checkLeft(size_t scenario) {
        const Scenario &s = scenarios_[scenario];
        for (const Seen &f : look(dir_ / "out")) {
            if (!temporaryFor(f.name, s.outputs).empty()) continue;
            if (std::find(s.outputs.begin(), s.outputs.end(), f.name) == s.outputs.end()) {
                ADD_FAILURE() << "a file that is neither an output nor a temporary one: " << f.name;
                continue;
            }
            EXPECT_TRUE(read(dir_ / "out" / f.name) == read(reference(scenario) / f.name))
                << f.name << " is under its final name, but not complete";
        }
    }

    // The next export removes what the killed one left and writes every output.
    void checkNextExport(size_t scenario) {
        const Scenario &s = scenarios_[scenario];
        std::vector<std::string> args = s.args;
        args.insert(args.begin() + 1, "--force");
        const Result r = fcdb(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> outputs = s.outputs;
        std::sort(outputs.begin(), outputs.end());
        EXPECT_EQ(listing("out"), outputs) << "the next export leaves the temporary files of the killed one";
        for (const std::string &out : s.outputs) EXPECT_TRUE(read(dir_ / "out" / out) == read(reference(scenario) / out));
    }

    std::vector<Scenario> scenarios_;
    std::vector<Clock::duration> durations_;
};

TEST_F(KillTest, AKilledExportLeavesCompleteOutputsOrTemporaryFilesThatTheNextOneRemoves) {
    auto writing = [](const std::vector<Seen> &now, const Scenario &s, auto &&enough) {
        for (const Seen &f : now)
            if (const std::string out = temporaryFor(f.name, s.outputs); !out.empty() && enough(out, f.size)) return true;
        return false;
    };
    const std::vector<KillPoint> points = {
        {"a temporary file appears",
         [&](const auto &now, const Scenario &s, const auto &) {
             return writing(now, s, [](const std::string &, uintmax_t) { return true; });
         }},
        {"a temporary file holds 64 KiB",
         [&](const auto &now, const Scenario &s, const auto &) {
             return writing(now, s, [](const std::string &, uintmax_t size) { return size >= 64 << 10; });
         }},
        {"a temporary file is half its output",
         [&](const auto &now, const Scenario &s, const auto &full) {
             return writing(now, s, [&](const std::string &out, uintmax_t size) { return size >= full.at(out) / 2; });
         }},
        {"one output is complete and another is written",
         [&](const auto &now, const Scenario &s, const auto &) {
             const bool complete = std::any_of(now.begin(), now.end(), [&](const Seen &f) {
                 return std::find(s.outputs.begin(), s.outputs.end(), f.name) != s.outputs.end();
             });
             return complete && writing(now, s, [](const std::string &, uintmax_t) { return true; });
         }},
    };
    for (size_t i = 0; i < scenarios_.size(); ++i) {
        const Scenario &s = scenarios_[i];
        std::map<std::string, uintmax_t> full;
        for (const std::string &out : s.outputs) full[out] = fs::file_size(reference(i) / out);
        for (const KillPoint &point : points) {
            if (point.label.starts_with("one output") && s.outputs.size() < 2) continue;
            SCOPED_TRACE(s.label + ", killed when " + point.label);
            bool landed = false;
            for (int attempt = 0; attempt < 5 && !landed; ++attempt)
                landed = killed(s, [&](const std::vector<Seen> &now) { return point.ready(now, s, full); });
            ASSERT_TRUE(landed) << "the export always ended before the kill; the inputs are too small for this machine";
            checkLeft(i);
            checkNextExport(i);
        }
    }
}

// Kills at moments drawn from a seed that is printed (FCDB_KILL_SEED=<n>
// draws the same ones again), anywhere in the time an export takes.
TEST_F(KillTest, AKilledExportAtARandomMomentLeavesNoPartialFile) {
    const char *given = std::getenv("FCDB_KILL_SEED");
    const uint64_t seed = given != nullptr ? std::strtoull(given, nullptr, 10) : std::random_device{}();
    std::printf("kill moments from seed %llu (FCDB_KILL_SEED=%llu repeats them)\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    RecordProperty("kill_seed", std::to_string(seed));
    std::mt19937_64 draw(seed);
    for (size_t i = 0; i < scenarios_.size(); ++i) {
        for (int k = 0; k < 4; ++k) {
            const auto delay = std::chrono::nanoseconds(
                draw() % static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(durations_[i]).count() + 1));
            SCOPED_TRACE(scenarios_[i].label + ", killed after " + std::to_string(delay.count() / 1000) + " us (seed " +
                         std::to_string(seed) + ")");
            killed(scenarios_[i], {}, delay);
            checkLeft(i);
        }
        checkNextExport(i);
    }
}

// A small filesystem of our own: a tmpfs of 1 MiB in a mount namespace of
// this test's own (gone when the test process ends). Mounting needs root.
class FullDiskTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        full_ = dir_ / "full";
        fs::create_directories(full_);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("fcdb-full", full_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs to fill (" << std::strerror(errno)
                         << "); this test needs root, as in CI";
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) umount2(full_.c_str(), MNT_DETACH);
        CliTest::TearDown();
    }
    fs::path full_;
    bool mounted_ = false;
};

TEST_F(FullDiskTest, GivesAClearErrorNamingTheOutputAndLeavesNothingUnderItsName) {
    write("big.FOL", sizedDatabase(4, size_t{3} << 20, true).bytes);   // outputs of 2 MB and more
    write("small.FOL", sizedDatabase(5, size_t{40} << 10, false).bytes);
    write("small2.FOL", sizedDatabase(6, size_t{40} << 10, true).bytes);
    const Result alone = fcdb({"export", "-o", "reference/", "small.FOL", "small2.FOL"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    const std::string noSpace = std::strerror(ENOSPC);
    struct Case {
        std::string label;
        std::vector<std::string> args;
        std::string err;                    // line by line; a line ending in "..." says how it begins
        std::vector<std::string> written;   // complete outputs in full/
    };
    const std::vector<Case> cases = {
        {"one file", {"export", "-o", "full/big.csv", "big.FOL"},
         "fcdb: big.FOL: cannot write full/big.csv: " + noSpace + "\n", {}},
        {"one SQLite file", {"export", "-f", "sqlite", "-o", "full/big.sqlite", "big.FOL"},
         "fcdb: big.FOL: cannot write full/big.sqlite: ...\n", {}},
        {"a batch: what fits is written", {"export", "-o", "full/", "-j", "1", "small.FOL", "big.FOL", "small2.FOL"},
         "fcdb: big.FOL: cannot write full/big.csv: " + noSpace +
             "\nfcdb: 3 files: 2 converted, 0 salvaged, 0 refused, 1 failed, in ...\n",
         {"small.csv", "small2.csv"}},
        {"several databases into one SQLite file",
         {"export", "-f", "sqlite", "-o", "full/all.sqlite", "small.FOL", "big.FOL"},
         "fcdb: big.FOL: cannot write full/all.sqlite: ...\nfcdb: cannot write full/all.sqlite: ...\n"
         "fcdb: 2 files: 1 converted, 0 salvaged, 0 refused, 1 failed, in ...\n",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        for (const auto &e : fs::directory_iterator(full_)) fs::remove_all(e.path());
        const Result r = fcdb(c.args);
        EXPECT_EQ(r.status, 1);
        const test::Rows want = test::readDelimited(c.err, '\n').rows, got = test::readDelimited(r.err, '\n').rows;
        ASSERT_EQ(got.size(), want.size()) << r.err;
        for (size_t line = 0; line < want.size(); ++line) {
            const std::string &w = want[line][0];
            EXPECT_EQ(got[line][0].substr(0, w.ends_with("...") ? w.size() - 3 : std::string::npos),
                      w.ends_with("...") ? w.substr(0, w.size() - 3) : w);
        }
        EXPECT_EQ(listing("full"), c.written) << "nothing but complete outputs, and no temporary file";
        for (const std::string &out : c.written) EXPECT_TRUE(read(full_ / out) == read(dir_ / "reference" / out)) << out;
    }
}

// A folder fcdb may not write: run as an unprivileged user (root writes
// anywhere), or, when the tests do not run as root, as ourselves into a
// folder without write permission.
TEST_F(CliTest, AFolderThatCannotBeWrittenGivesAClearError) {
    write("a.FOL", test::Db::v3({"Name"}).record({"Ann"}).build().bytes);
    write("b.FOL", test::Db::v2({"Name"}).record({"Bo"}).build().bytes);
    fs::create_directories(dir_ / "ro");
    fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const bool root = geteuid() == 0;
    auto asUser = [&](std::vector<std::string> args) {
        if (!root) return fcdb(args);
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", FCDB_EXE});
        return run("/usr/bin/setpriv", args);
    };
    if (root && asUser({"--version"}).status != 0)
        GTEST_SKIP() << "cannot run fcdb as the user nobody through /usr/bin/setpriv from here";
    const std::string denied = std::strerror(EACCES);
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"export", "-o", "ro/", "a.FOL", "b.FOL"}, "fcdb: cannot create a file in ro: " + denied + "\n"},
        {{"export", "-o", "ro/a.csv", "a.FOL"}, "fcdb: a.FOL: cannot create a file in ro: " + denied + "\n"},
        {{"export", "-o", "ro/new/", "a.FOL", "b.FOL"}, "fcdb: cannot create the folder ro/new/: " + denied + "\n"},
        {{"export", "-f", "sqlite", "-o", "ro/all.sqlite", "a.FOL", "b.FOL"},
         "fcdb: cannot create a file in ro: " + denied + "\n"},
    };
    for (const auto &[args, err] : cases) {
        SCOPED_TRACE(args[2]);
        const Result r = asUser(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(listing("ro"), std::vector<std::string>{});
    }
}

} // namespace
} // namespace fcdb::clitest

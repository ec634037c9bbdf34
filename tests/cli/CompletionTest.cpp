// fcdb completion: the script loads in bash and completes what fcdb takes.
#include "CliHarness.h"

#include "fcdbhost/Registry.h"

namespace fcdb::clitest {
namespace {

std::string namesOf(const auto &entries) {
    std::string names;
    for (const auto &e : entries) names += (names.empty() ? "" : " ") + std::string(e.name);
    return names;
}

// What bash's completion function answers for the words of a command line
// (the last one being completed), one answer a line, sorted.
TEST_F(CliTest, BashCompletesCommandsOptionsFormatsAndDatabases) {
    ASSERT_EQ(fcdb({"completion", "bash"}).status, 0);
    write("a.FOL", std::vector<uint8_t>{});
    write("B.fol", std::vector<uint8_t>{});
    write("notes.txt", std::vector<uint8_t>{});
    fs::create_directories(dir_ / "sub");
    const std::string formats = namesOf(host::formats()), pages = namesOf(host::codePages());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"fcdb ex", "export"},
        {"fcdb i", "info"},
        {"fcdb export -f ''", formats},
        {"fcdb export --format ''", formats},
        {"fcdb export -f s", "sql sqlite"},
        {"fcdb export --encoding ''", pages},
        {"fcdb export --enc", "--encoding"},
        {"fcdb export --no-", "--no-cut --no-header"},
        {"fcdb export ''", "B.fol a.FOL sub"},
        {"fcdb export --force ''", "B.fol a.FOL sub"},
        {"fcdb --filter lib.so info ''", "B.fol a.FOL sub"},
        {"fcdb info --js", "--json"},
        {"fcdb completion ''", "bash fish zsh"},
        {"fcdb help ''", "completion export info"},
    };
    for (const auto &[line, want] : cases) {
        SCOPED_TRACE(line);
        const Result r = run("/bin/bash", {"-c", "source <(" FCDB_EXE " completion bash) && COMP_WORDS=(" + line +
                                                     ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _fcdb && "
                                                     "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort | "
                                                     "paste -sd ' '"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string sorted = want;
        std::vector<std::string> words;
        for (size_t at = 0; at <= sorted.size();) {
            const size_t end = std::min(sorted.find(' ', at), sorted.size());
            words.push_back(sorted.substr(at, end - at));
            at = end + 1;
        }
        std::sort(words.begin(), words.end());
        std::string expected;
        for (const std::string &w : words) expected += (expected.empty() ? "" : " ") + w;
        EXPECT_EQ(r.out, expected + "\n");
    }
}

// Every shell's script names every format; an unknown shell is bad usage.
TEST_F(CliTest, EveryShellsScriptNamesTheFormats) {
    for (const std::string shell : {"bash", "zsh", "fish"}) {
        SCOPED_TRACE(shell);
        const Result r = fcdb({"completion", shell});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("'" + namesOf(host::formats()) + "'"), std::string::npos);
        EXPECT_NE(r.out.find(shell == "fish" ? ".FOL" : "[Ff][Oo][Ll]"), std::string::npos);
    }
    const Result r = fcdb({"completion", "tcsh"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, 12), "fcdb: SHELL:");
}

} // namespace
} // namespace fcdb::clitest

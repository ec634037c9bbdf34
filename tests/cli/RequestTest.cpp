// The checks that combine options are the core's: a bad combination is
// refused with the same reason through the core's request as through fcdb's
// command line, which says it in one line and exits 2.
#include "CliHarness.h"

#include "fcdbhost/Jobs.h"

#include <functional>

namespace fcdb::clitest {
namespace {

using host::Format;
using host::Request;

struct Combination {
    std::string label;
    std::vector<std::string> args;
    std::function<void(Request &)> request;   // the same, as a front end fills the request
    std::string reason;
};

TEST_F(CliTest, ABadCombinationIsRefusedWithTheSameReasonByTheCoreAndTheCommandLine) {
    write("a.FOL", test::Db::v3({"N"}).record({"x"}).build().bytes);
    write("b.FOL", test::Db::v3({"N"}).record({"y"}).build().bytes);
    const std::vector<Combination> cases = {
        {"excel with another format", {"export", "--excel", "-f", "tsv", "a.FOL"},
         [](Request &r) { r.excel = true, r.format = Format::Tsv, r.formatGiven = true; },
         "--excel writes CSV; it cannot be used with -f tsv"},
        {"raw into a UTF-8 format", {"export", "--encoding", "raw", "-f", "jsonl", "a.FOL"},
         [](Request &r) { r.encoding = "raw", r.format = Format::Jsonl; },
         "--encoding raw cannot be used with -f jsonl, which holds UTF-8 text only"},
        {"raw with a byte-order mark", {"export", "--encoding", "raw", "--bom", "a.FOL"},
         [](Request &r) { r.encoding = "raw", r.bom = true; },
         "--bom marks the text as UTF-8; it cannot be used with --encoding raw"},
        {"raw with --excel", {"export", "--encoding", "raw", "--excel", "a.FOL"},
         [](Request &r) { r.encoding = "raw", r.excel = true; },
         "--excel marks the text as UTF-8; it cannot be used with --encoding raw"},
        {"a byte-order mark where it has no place", {"export", "--bom", "-f", "jsonl", "a.FOL"},
         [](Request &r) { r.bom = true, r.format = Format::Jsonl; },
         "--bom is for csv, tsv and table; not for -f jsonl"},
        {"several inputs to standard output", {"export", "a.FOL", "b.FOL"}, [](Request &r) { r.inputs.push_back("b.FOL"); },
         "several files need -o, a folder to write one output per input into"},
        {"several inputs into one text file", {"export", "-o", "all.csv", "a.FOL", "b.FOL"},
         [](Request &r) { r.output = "all.csv", r.inputs.push_back("b.FOL"); },
         "several files need -o to name a folder: an existing one, or a path ending in /"},
        {"info: raw as JSON", {"info", "--json", "--encoding", "raw", "a.FOL"},
         [](Request &r) { r.command = host::Command::Info, r.json = true, r.encoding = "raw"; },
         "--encoding raw cannot be used with --json, which holds UTF-8 text only"},
    };
    for (const Combination &c : cases) {
        SCOPED_TRACE(c.label);
        Request request;
        request.inputs = {"a.FOL"};
        c.request(request);
        EXPECT_EQ(host::checkRequest(request), c.reason);
        const Result r = fcdb(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "fcdb: " + c.reason);
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
} // namespace fcdb::clitest

// The browser's host: a thin layer of C functions over the host core, called
// from the page's worker (worker.js) with text in and JSON text out.
//
// The filter is linked in and driven through its routine table, as every
// host drives it. Files live in emscripten's in-memory file system: the
// worker writes each database into /in, the core reads it from there and
// writes its outputs into /out with the same writers as fcdb export, and the
// worker hands those bytes to the page unchanged. What the core reports for a
// file (the lines fcdb prints on standard error) comes back as `messages`.
#include "fcdbhost/Describe.h"
#include "fcdbhost/Jobs.h"
#include "fcdbhost/Writers.h"
#include "fcdbfilter.h"

#include <emscripten/emscripten.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace fcdb::host;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr const char *kInputs = "/in";
constexpr const char *kOutputs = "/out";
constexpr const char *kMessages = "/tmp/messages.txt";

std::string answer;   // the text the last call returned; valid until the next call

const char *reply(const Json &json) {
    answer = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return answer.c_str();
}

const Filter *linkedFilter(std::string &error) {
    static std::string why;
    static const std::unique_ptr<Filter> linked = Filter::linked(&VwGetRtns, &VwGetInfo, why);
    error = why;
    return linked.get();
}

// The code page a name stands for; only those that give UTF-8, which every
// format takes and the page can show.
std::optional<CodePage> codePageNamed(const std::string &name, std::string &error) {
    auto page = CodePage::named(name, error);
    if (page && page->isRaw()) {
        error = "the page shows text, so it takes no raw bytes";
        return std::nullopt;
    }
    return page;
}

// What the core writes on standard error during one call, line by line.
class Messages {
public:
    Messages() { std::freopen(kMessages, "w", stderr); }
    Json lines() {
        std::fflush(stderr);
        std::ifstream in(kMessages, std::ios::binary);
        Json all = Json::array();
        for (std::string line; std::getline(in, line);) all.push_back(line);
        return all;
    }
};

// What every reading needs: the filter, and the code page named. Null, with
// `failure` the answer to give, when either is missing.
struct Reading {
    const Filter *filter = nullptr;
    std::optional<CodePage> page;
    Json failure;

    explicit Reading(const char *codePage) {
        std::string error;
        filter = linkedFilter(error);
        if (filter != nullptr) page = codePageNamed(codePage, error);
        if (!page) failure = {{"status", 1}, {"ok", false}, {"messages", Json::array({"fcdb: " + error})}};
    }
    explicit operator bool() const { return page.has_value(); }
};

} // namespace

// The progress of an export, told to the worker: the file and its records so far.
EM_JS(void, fcdb_web_progress, (const char *file, double records), {
    if (Module.onProgress) Module.onProgress(UTF8ToString(file), records);
});

namespace {

// fcdb --salvage: a file the filter refuses is rebuilt from what is intact.
SalvageOptions salvageOptions(int salvage) {
    SalvageOptions options;
    if (salvage != 0) options.mode = SalvageOptions::Mode::Refused;
    return options;
}

} // namespace

extern "C" {

// What the page offers: the export formats of the core (oneFile: several
// databases go into one file of it) and its code pages, and
// the filter's identifier and build date.
EMSCRIPTEN_KEEPALIVE const char *fcdb_about() {
    std::string error;
    const Filter *f = linkedFilter(error);
    Json formats = Json::array();
    for (const FormatInfo &info : fcdb::host::formats())
        formats.push_back({{"name", info.name}, {"extension", info.extension}, {"oneFile", info.ownFile}});
    Json pages = Json::array();
    for (const std::string &name : CodePage::names())
        if (codePageNamed(name, error)) pages.push_back(name);
    Json about = {{"formats", formats}, {"codePages", pages}};
    if (f != nullptr) {
        about["identifier"] = f->identifier();
        about["buildDate"] = f->buildDate();
    } else {
        about["error"] = "fcdb: " + error;
    }
    std::error_code ec;
    fs::create_directories(kInputs, ec);
    fs::current_path(kInputs, ec);   // inputs are named as the user's files are
    return reply(about);
}

// One database in /in: {ok, messages, info (as fcdb info --json gives it),
// firstRecords}; with `salvage`, as fcdb info --salvage reads it.
EMSCRIPTEN_KEEPALIVE const char *fcdb_describe(const char *file, const char *codePage, int keep, int salvage) {
    const Reading reading(codePage);
    if (!reading) return reply(reading.failure);
    FileReport report;
    Description d;
    const bool ok = describe(*reading.filter, *reading.page, file, keep > 0 ? static_cast<size_t>(keep) : 0, d, report,
                             kDefaultCenturyPivot, salvageOptions(salvage));
    Json out = {{"ok", ok}, {"messages", report.messages}};
    if (ok) {
        out["info"] = describeJson(file, d);
        out["firstRecords"] = d.firstRecords;
    }
    return reply(out);
}

// fcdb export -f FORMAT --encoding CODEPAGE [--salvage] -o OUTPUT FILES... with the files
// of /in; OUTPUT is a folder in /out (one output per database) or a file in
// it (SQLite, XLSX: one file, a table or sheet each). {status, messages, outputs}.
EMSCRIPTEN_KEEPALIVE const char *fcdb_export(const char *format, const char *codePage, const char *output,
                                             const char *filesJson, int salvage) {
    const Reading reading(codePage);
    if (!reading) return reply(reading.failure);
    const auto chosen = formatNamed(format);
    const Json files = Json::parse(filesJson, nullptr, false);
    if (!chosen || !files.is_array()) return reply({{"status", 2}, {"messages", {"fcdb: bad usage"}}});
    ExportOptions options;
    options.format = *chosen;
    options.output = std::string(kOutputs) + "/" + output;
    options.salvage = salvageOptions(salvage);
    for (const Json &file : files)
        if (file.is_string()) options.files.push_back(file.get<std::string>());
    options.progress = [](const std::string &file, uint64_t records) {
        fcdb_web_progress(file.c_str(), static_cast<double>(records));
    };
    std::error_code ec;
    fs::remove_all(kOutputs, ec);
    fs::create_directories(kOutputs, ec);

    Messages messages;
    const int status = runExport(*reading.filter, *reading.page, options);
    std::vector<std::string> outputs;
    for (const auto &entry : fs::directory_iterator(kOutputs, ec)) outputs.push_back(entry.path().string());
    std::sort(outputs.begin(), outputs.end());
    return reply({{"status", status}, {"messages", messages.lines()}, {"outputs", outputs}});
}

} // extern "C"

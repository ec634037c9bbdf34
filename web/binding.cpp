// The browser's host: a thin layer of C functions over the host core, called
// from the page's worker (worker.js) with text in and JSON text out.
//
// The filter is linked in and driven through its routine table, as every
// host drives it. Files live in emscripten's in-memory file system: the
// worker writes each database into /in, the core reads it from there and
// writes its outputs into /out with the same writers as fcdb export, and the
// worker hands those bytes to the page unchanged. What the core tells of a
// file comes back as `messages`: its events, each {kind, code, file, text,
// values}, in plain words without any program's prefix, for the page to put
// on that file's card.
#include "fcdbhost/Batch.h"
#include "fcdbhost/Describe.h"
#include "fcdbhost/Jobs.h"
#include "fcdbhost/Registry.h"
#include "fcdbfilter.h"

#include <emscripten/emscripten.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// The progress of an export, told to the worker: the file and its records so far.
EM_JS(void, fcdb_web_progress, (const char *file, double records), {
    if (Module.onProgress) Module.onProgress(UTF8ToString(file), records);
});

namespace {

using namespace fcdb::host;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr const char *kInputs = "/in";
constexpr const char *kOutputs = "/out";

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

const char *kindName(EventKind kind) {
    switch (kind) {
    case EventKind::Progress: return "progress";
    case EventKind::Warning: return "warning";
    case EventKind::Note: return "note";
    case EventKind::Refusal: return "refusal";
    case EventKind::Failure: return "failure";
    case EventKind::Written: return "written";
    case EventKind::Described: return "described";
    }
    return "note";
}

// An event as the page takes it: `file` the input it concerns (empty for
// the whole job), `subject` the file its text is about.
Json eventJson(const Event &e, const std::vector<std::string> &inputs) {
    Json values = Json::object();
    for (const auto &[name, value] : e.values) values[name] = value;
    return {{"kind", kindName(e.kind)},
            {"code", eventCodeName(e.code)},
            {"file", e.input && *e.input < inputs.size() ? inputs[*e.input] : ""},
            {"subject", e.subject},
            {"text", e.text},
            {"values", values}};
}

// The events of one call, but for progress (told as it comes) and what
// the page learns otherwise (outputs, descriptions).
class Messages : public EventSink {
public:
    explicit Messages(std::vector<std::string> inputs) : inputs_(std::move(inputs)) {}
    void event(const Event &e) override {
        if (e.kind == EventKind::Progress) {
            if (e.code == EventCode::RecordsRead) fcdb_web_progress(e.subject.c_str(), static_cast<double>(e.count));
            return;
        }
        if (e.kind == EventKind::Written || e.kind == EventKind::Described) return;
        all_.push_back(eventJson(e, inputs_));
    }
    const Json &all() const { return all_; }

private:
    std::vector<std::string> inputs_;
    Json all_ = Json::array();
};

// What every call needs: the filter, and the code page named. Null, with
// `failure` the answer to give, when either is missing.
struct Engine {
    const Filter *filter = nullptr;
    std::optional<CodePage> page;
    Json failure;

    explicit Engine(const char *codePage) {
        std::string error;
        filter = linkedFilter(error);
        if (filter != nullptr) page = codePageNamed(codePage, error);
        if (!page) {
            Event e;
            e.kind = EventKind::Failure;
            e.code = EventCode::FilterFailed;
            e.text = error;
            failure = {{"status", 1}, {"ok", false}, {"messages", Json::array({eventJson(e, {})})}};
        }
    }
    explicit operator bool() const { return page.has_value(); }
};

// --salvage: a file the filter refuses is rebuilt from what is intact.
SalvageOptions salvageOptions(int salvage) {
    SalvageOptions options;
    if (salvage != 0) options.mode = SalvageOptions::Mode::Refused;
    return options;
}

} // namespace

extern "C" {

// What the page offers: the export formats of the core (oneFile: several
// databases go into one file of it) and its code pages, the reach of the
// format's block numbers (reach: blocks, blockSize), and the filter's
// identifier and build date.
EMSCRIPTEN_KEEPALIVE const char *fcdb_about() {
    std::string error;
    const Filter *f = linkedFilter(error);
    Json formats = Json::array();
    for (const FormatInfo &info : fcdb::host::formats())
        formats.push_back({{"name", info.name}, {"title", info.title}, {"extension", info.extension},
                           {"oneFile", info.ownFile}});
    Json pages = Json::array();
    for (const CodePageInfo &p : codePages())
        if (codePageNamed(p.name, error)) pages.push_back({{"name", p.name}, {"title", p.title}});
    Json about = {{"formats", formats},
                  {"codePages", pages},
                  {"reach", {{"blocks", fcdb::layout::kReachableBlocks}, {"blockSize", fcdb::layout::kBlockSize}}}};
    if (f != nullptr) {
        about["identifier"] = f->identifier();
        about["buildDate"] = f->buildDate();
    } else {
        about["error"] = error;
    }
    std::error_code ec;
    fs::create_directories(kInputs, ec);
    fs::current_path(kInputs, ec);   // inputs are named as the user's files are
    return reply(about);
}

// One database in /in: {ok, messages, info (as fcdb info --json gives it),
// firstRecords}; with `salvage`, as fcdb info --salvage reads it.
EMSCRIPTEN_KEEPALIVE const char *fcdb_describe(const char *file, const char *codePage, int keep, int salvage) {
    const Engine engine(codePage);
    if (!engine) return reply(engine.failure);
    FileEvents events(0, file);
    Description d;
    const bool ok = describe(*engine.filter, *engine.page, file, keep > 0 ? static_cast<size_t>(keep) : 0, d, events,
                             kDefaultCenturyPivot, salvageOptions(salvage));
    Messages messages({file});
    for (const Event &e : events.events()) messages.event(e);
    Json out = {{"ok", ok}, {"messages", messages.all()}};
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
    const Engine engine(codePage);
    if (!engine) return reply(engine.failure);
    const auto chosen = formatNamed(format);
    const Json files = Json::parse(filesJson, nullptr, false);
    Request request;
    request.encoding = codePage;
    request.output = std::string(kOutputs) + "/" + output;
    request.salvage = salvageOptions(salvage);
    if (chosen) {
        request.format = *chosen;
        request.formatGiven = true;
    }
    if (files.is_array())
        for (const Json &file : files)
            if (file.is_string()) request.inputs.push_back(file.get<std::string>());
    std::error_code ec;
    fs::remove_all(kOutputs, ec);
    fs::create_directories(kOutputs, ec);

    Messages messages(request.inputs);
    JobResult result;
    if (chosen) {
        result = runExport(*engine.filter, request, messages);
    } else {
        result.outcome = JobResult::Outcome::BadRequest;
        result.problem = std::string("unknown format ") + format;
    }
    if (result.outcome == JobResult::Outcome::BadRequest) {
        Event e;
        e.kind = EventKind::Failure;
        e.code = EventCode::Internal;
        e.text = result.problem;
        return reply({{"status", 2}, {"messages", Json::array({eventJson(e, {})})}, {"outputs", Json::array()}});
    }
    std::vector<std::string> outputs;
    for (const auto &entry : fs::directory_iterator(kOutputs, ec)) outputs.push_back(entry.path().string());
    std::sort(outputs.begin(), outputs.end());
    const int status = result.outcome == JobResult::Outcome::Done ? 0 : 1;
    return reply({{"status", status}, {"messages", messages.all()}, {"outputs", outputs}});
}

} // extern "C"

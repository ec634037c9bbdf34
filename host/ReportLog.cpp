#include "ReportLog.h"

#include "fcdbhost/OutputFile.h"
#include "fcdbhost/Platform.h"

#include <nlohmann/json.hpp>


namespace fcdb::host {
namespace {

using Json = nlohmann::ordered_json;

const char *modeName(SalvageOptions::Mode m) {
    switch (m) {
    case SalvageOptions::Mode::Refused: return "refused";
    case SalvageOptions::Mode::Always: return "always";
    default: return "off";
    }
}

Json salvageFacts(const SalvageReport &s) {
    Json lost = Json::array();
    for (const LostRecord &l : s.lost)
        lost.push_back({{"record", l.number}, {"blocks", l.blocks}, {"reason", lossCode(l.why)}, {"text", describeLoss(l.why)}});
    return {{"recordsFound", s.recordsFound},
            {"recordsLost", lost},
            {"recordsNotFound", s.recordsInHeader > s.recordsFound ? s.recordsInHeader - s.recordsFound : 0},
            {"formRebuilt", s.formRebuilt}};
}

} // namespace

ReportLog::ReportLog(const Filter &filter, const SalvageOptions &options, const std::vector<std::string> &inputs)
    : filter_(filter), options_(options), inputs_(inputs), read_(inputs.size()), lines_(inputs.size()) {}

OutputFile::Problem ReportLog::check(bool force) const {
    if (!wanted()) return {};
    const std::filesystem::path report = pathFromUtf8(options_.report);
    std::vector<OutputFile::Entry> entries;
    for (const std::string &input : inputs_) {
        bool exists = false;
        entries.push_back(OutputFile::Entry::of(pathFromUtf8(input), exists));
    }
    OutputFile::Problem problem = OutputFile::check(report, force, entries, inputs_);
    if (problem.code == EventCode::OverwritesInput) problem.text = "the report would overwrite this input";
    return problem;
}

void ReportLog::record(size_t index, const OpenedInput &opened, const TableHead &head) {
    if (wanted()) read_[index] = Read{opened, head};
}

std::function<FileEvents(size_t)> ReportLog::around(std::function<FileEvents(size_t)> work) {
    if (!wanted()) return work;
    return [this, work](size_t index) {
        FileEvents events = work(index);
        lines_[index] = line(index, &events);
        return events;
    };
}

std::string ReportLog::line(size_t index, const FileEvents *events) const {
    Json j = {{"file", inputName(inputs_[index])}};
    const auto &read = read_[index];
    if (read && read->opened.loaded) {
        const OpenedInput &r = read->opened;
        j["size"] = r.size;
        j["sha256"] = r.sha256;
        j["layout"] = r.layout == 0 ? Json(nullptr) : Json(r.layout);
        if (r.layout != 0) j["recordsInHeader"] = r.recordsInHeader;
    }
    const bool failed = events != nullptr && events->failed();
    j["status"] = failed ? "failed" : (read && read->opened.salvaged ? "salvaged" : "read");
    if (read && !read->head.formatName.empty()) {
        j["format"] = read->head.formatName;
        Json fields = Json::array();
        for (const Column &c : read->head.columns) fields.push_back(c.name);
        j["fields"] = fields;
    }
    j["records"] = read ? read->opened.result.records : 0;
    j["salvage"] = modeName(options_.mode);
    if (read && read->opened.salvaged) j.update(salvageFacts(*read->opened.salvaged));
    j["warnings"] = events != nullptr ? events->warnings() : std::vector<std::string>{};
    if (failed) j["error"] = events->reason();
    j["fcdb"] = options_.toolVersion;
    j["filter"] = {{"identifier", filter_.identifier()}, {"built", filter_.buildDate() + " " + filter_.buildTime()}};
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

OutputFile::Problem ReportLog::write(bool force) const {
    if (!wanted()) return {};
    std::string error;
    auto out = OutputFile::create(pathFromUtf8(options_.report), error);
    if (!out) return {EventCode::CannotCreate, options_.report, error, {{"output", options_.report}}};
    for (size_t i = 0; i < lines_.size(); ++i) {
        const std::string text = (lines_[i].empty() ? line(i, nullptr) : lines_[i]) + "\n";
        std::fwrite(text.data(), 1, text.size(), out->stream());
    }
    OutputFile::Problem problem;
    out->commit(force, problem);
    return problem;
}

} // namespace fcdb::host

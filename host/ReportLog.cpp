#include "ReportLog.h"

#include "fcdbhost/OutputFile.h"
#include "fcdbhost/Platform.h"

#include <nlohmann/json.hpp>

#include <cstdio>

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

bool ReportLog::ready(bool force) const {
    if (!wanted()) return true;
    std::error_code ec;
    const std::filesystem::path report = pathFromUtf8(options_.report);
    if (!force && std::filesystem::exists(report, ec)) {
        std::fprintf(stderr, "fcdb: %s: exists; give --force to replace it\n", options_.report.c_str());
        return false;
    }
    for (const std::string &input : inputs_) {
        if (directoryEntry(pathFromUtf8(input)) == directoryEntry(report)) {
            std::fprintf(stderr, "fcdb: %s: the report would overwrite this input\n", input.c_str());
            return false;
        }
    }
    return true;
}

void ReportLog::read(size_t index, const InputReading &reading, const TableHead &head) {
    if (wanted()) read_[index] = Read{reading, head};
}

std::function<FileReport(size_t)> ReportLog::around(std::function<FileReport(size_t)> work) {
    if (!wanted()) return work;
    return [this, work](size_t index) {
        FileReport report = work(index);
        lines_[index] = line(index, report);
        return report;
    };
}

std::string ReportLog::line(size_t index, const FileReport &report) const {
    Json j = {{"file", inputs_[index]}};
    const auto &read = read_[index];
    if (read && read->reading.loaded) {
        const InputReading &r = read->reading;
        j["size"] = r.size;
        j["sha256"] = r.sha256;
        j["layout"] = r.layout == 0 ? Json(nullptr) : Json(r.layout);
        if (r.layout != 0) j["recordsInHeader"] = r.recordsInHeader;
    }
    j["status"] = report.failed ? "failed" : (read && read->reading.salvaged ? "salvaged" : "read");
    if (read && !read->head.formatName.empty()) {
        j["format"] = read->head.formatName;
        Json fields = Json::array();
        for (const Column &c : read->head.columns) fields.push_back(c.name);
        j["fields"] = fields;
    }
    j["records"] = read ? read->reading.result.records : 0;
    j["salvage"] = modeName(options_.mode);
    if (read && read->reading.salvaged) j.update(salvageFacts(*read->reading.salvaged));
    j["warnings"] = report.warnings;
    if (report.failed) j["error"] = report.reason;
    j["fcdb"] = options_.toolVersion;
    j["filter"] = {{"identifier", filter_.identifier()}, {"built", filter_.buildDate() + " " + filter_.buildTime()}};
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool ReportLog::write(bool force) const {
    if (!wanted()) return true;
    std::string error;
    auto out = OutputFile::create(pathFromUtf8(options_.report), error);
    if (out) {
        for (size_t i = 0; i < lines_.size(); ++i) {
            const std::string text = (lines_[i].empty() ? line(i, FileReport{}) : lines_[i]) + "\n";
            std::fwrite(text.data(), 1, text.size(), out->stream());
        }
        if (out->commit(force, error)) return true;
    }
    std::fprintf(stderr, "fcdb: %s: %s\n", options_.report.c_str(), error.c_str());
    return false;
}

} // namespace fcdb::host

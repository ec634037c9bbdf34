// fcdb info: what the filter says about each database.
#include "fcdbhost/Jobs.h"

#include "fcdbhost/Batch.h"
#include "Reading.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace fcdb::host {
namespace {

using Json = nlohmann::ordered_json;

std::string describeText(const std::string &file, const TableHead &head, uint64_t records) {
    std::string text = file + "\n";
    text += "  format:  " + head.formatName + "\n";
    text += "  fields:  " + std::to_string(head.columns.size()) + "\n";
    text += "  records: " + std::to_string(records) + "\n";
    if (!head.columns.empty()) text += "      #  width  name\n";
    for (size_t i = 0; i < head.columns.size(); ++i) {
        const Column &c = head.columns[i];
        char numbers[32];
        std::snprintf(numbers, sizeof numbers, "  %5zu  %5u  ", i + 1, static_cast<unsigned>(c.width));
        text += numbers;
        if (c.name.empty())
            text += "(no name; exported as " + c.key + ")";
        else if (c.name != c.key)
            text += c.name + "  (exported as " + c.key + ")";
        else
            text += c.name;
        text += "\n";
    }
    return text;
}

Json describeJson(const std::string &file, const TableHead &head, uint64_t records) {
    Json fields = Json::array();
    for (size_t i = 0; i < head.columns.size(); ++i) {
        const Column &c = head.columns[i];
        fields.push_back({{"position", i + 1}, {"name", c.name}, {"key", c.key}, {"width", c.width}});
    }
    return {{"file", file}, {"format", head.formatName}, {"records", records}, {"fields", fields}};
}

} // namespace

int runInfo(const Filter &filter, const CodePage &page, const InfoOptions &options) {
    std::vector<Json> described(options.files.size());
    const bool allWell = runBatch(options.files.size(), options.jobs, [&](size_t i) {
        const std::string &file = options.files[i];
        FileReport report;
        ConvertingSink sink(page, file, nullptr);
        const ReadResult result = filter.read(file, sink);
        if (!reportReading(report, file, result, sink.head(), nullptr, {})) {
            described[i] = {{"file", file}, {"error", report.reason}};
            return report;
        }
        if (options.json)
            described[i] = describeJson(file, sink.head(), result.records);
        else
            report.output = (i > 0 ? "\n" : "") + describeText(file, sink.head(), result.records);
        return report;
    });
    if (options.json) {
        const std::string text = Json(described).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    return allWell ? 0 : 1;
}

} // namespace fcdb::host

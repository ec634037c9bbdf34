// fcdb info: what the filter says about each database, and the type each
// column takes with --types auto.
#include "fcdbhost/Describe.h"
#include "fcdbhost/Jobs.h"

#include "Reading.h"
#include "ReportLog.h"

#include <cstdio>

namespace fcdb::host {
namespace {

using Json = nlohmann::ordered_json;

// "text", "date", "yesno", or "number" with its format: "number $#,##0.00".
std::string shortType(const ColumnType &type) {
    std::string name = typeName(type.kind);
    return type.kind == ValueKind::Number ? name + " " + numberPattern(type) : name;
}

// Keeps the first records of the table it is given and lets the rest pass.
class FirstRecords : public Writer {
public:
    FirstRecords(size_t keep, std::vector<std::vector<std::string>> &to) : keep_(keep), to_(to) {}
    bool begin(const TableHead &) override { return true; }
    bool row(Values values) override {
        if (to_.size() < keep_) to_.emplace_back(values.begin(), values.end());
        return true;
    }
    bool end() override { return true; }

private:
    size_t keep_;
    std::vector<std::vector<std::string>> &to_;
};

} // namespace

bool describe(const Filter &filter, const CodePage &page, const std::string &file, size_t keep, Description &out,
              FileReport &report, int centuryPivot, const SalvageOptions &salvage) {
    out = Description{};
    ColumnTyper typer(centuryPivot);
    FirstRecords first(keep, out.firstRecords);
    ConvertingSink sink(page, file, keep > 0 ? &first : nullptr, &typer);
    out.reading = readInput(filter, file, {&sink}, salvage);
    out.head = sink.head();
    out.records = out.reading.result.records;
    const std::vector<ColumnType> types = typer.types(out.head.columns.size());
    for (size_t c = 0; c < types.size(); ++c) out.head.columns[c].type = types[c];
    return reportReading(report, file, out.reading, sink.head(), nullptr);
}

std::string describeText(const std::string &file, const Description &d) {
    const TableHead &head = d.head;
    std::string text = file + "\n";
    text += "  format:  " + head.formatName + "\n";
    text += "  fields:  " + std::to_string(head.columns.size()) + "\n";
    text += "  records: " + std::to_string(d.records) + "\n";
    if (!head.columns.empty()) text += "      #  width  type              name\n";
    for (size_t i = 0; i < head.columns.size(); ++i) {
        const Column &c = head.columns[i];
        char numbers[32];
        std::snprintf(numbers, sizeof numbers, "  %5zu  %5u  ", i + 1, static_cast<unsigned>(c.width));
        text += numbers;
        const std::string type = shortType(c.type);
        const size_t shown = characterCount(type);
        text += type + std::string(shown < 18 ? 18 - shown : 1, ' ');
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

Json describeJson(const std::string &file, const Description &d) {
    Json fields = Json::array();
    for (size_t i = 0; i < d.head.columns.size(); ++i) {
        const Column &c = d.head.columns[i];
        Json field = {{"position", i + 1}, {"name", c.name}, {"key", c.key}, {"width", c.width},
                      {"type", typeName(c.type.kind)}};
        if (c.type.kind == ValueKind::Number) {
            field["decimals"] = c.type.decimals;
            field["thousands"] = c.type.thousands;
            field["currency"] = c.type.currency;
            field["format"] = numberPattern(c.type);
        }
        fields.push_back(field);
    }
    return {{"file", file}, {"format", d.head.formatName}, {"records", d.records}, {"fields", fields}};
}

int runInfo(const Filter &filter, const CodePage &page, const InfoOptions &options) {
    ReportLog log(filter, options.salvage, options.files);
    if (!log.ready(options.force)) return 1;
    std::vector<Json> described(options.files.size());
    const bool allWell = runBatch(options.files.size(), options.jobs, log.around([&](size_t i) {
        const std::string &file = options.files[i];
        FileReport report;
        Description d;
        const bool read = describe(filter, page, file, 0, d, report, options.centuryPivot, options.salvage);
        log.read(i, d.reading, d.head);
        if (!read) {
            described[i] = {{"file", file}, {"error", report.reason}};
            return report;
        }
        if (options.json)
            described[i] = describeJson(file, d);
        else
            report.output = (i > 0 ? "\n" : "") + describeText(file, d);
        return report;
    }));
    if (options.json) {
        const std::string text = Json(described).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    return log.write(options.force) && allWell ? 0 : 1;
}

} // namespace fcdb::host

// fcdb info: what the filter says about each database, and the type each
// column takes with --types auto.
#include "fcdbhost/Describe.h"
#include "fcdbhost/Jobs.h"

#include "ReportLog.h"
#include "Route.h"

namespace fcdb::host {
namespace {

using Json = nlohmann::ordered_json;

// Keeps the first records of the table it is given, and shows every one to
// `typer` (a sink with a writer takes its types as found beforehand).
class FirstRecords : public Writer {
public:
    FirstRecords(size_t keep, std::vector<std::vector<std::string>> &to, ColumnTyper &typer)
        : keep_(keep), to_(to), typer_(typer) {}
    bool begin(const TableHead &) override { return true; }
    bool row(Values values) override {
        if (to_.size() < keep_) to_.emplace_back(values.begin(), values.end());
        if (!typer_.settled()) typer_.observe(values);
        return true;
    }
    bool end() override { return true; }

private:
    size_t keep_;
    std::vector<std::vector<std::string>> &to_;
    ColumnTyper &typer_;
};

} // namespace

bool describe(const Filter &filter, const CodePage &page, const std::string &file, size_t keep, Description &out,
              FileEvents &events, int centuryPivot, const SalvageOptions &salvage, std::FILE *standardInput) {
    out = Description{};
    ColumnTyper typer(centuryPivot);
    FirstRecords first(keep, out.firstRecords, typer);
    ConvertingSink sink(page, inputName(file), keep > 0 ? &first : nullptr, keep > 0 ? nullptr : &typer);
    out.opened = openNamedInput(filter, file, standardInput, {&sink}, salvage);
    out.head = sink.head();
    out.records = out.opened.result.records;
    const std::vector<ColumnType> types = typer.types(out.head.columns.size(), declaredOf(out.head.columns));
    for (size_t c = 0; c < types.size(); ++c) out.head.columns[c].type = types[c];
    return reportOpened(events, out.opened, sink.head(), nullptr);
}

std::string shortTypeName(const ColumnType &type) {
    std::string name = typeName(type.kind);
    return type.kind == ValueKind::Number ? name + " " + numberPattern(type) : name;
}

Json describeJson(const std::string &file, const Description &d) {
    Json fields = Json::array();
    for (size_t i = 0; i < d.head.columns.size(); ++i) {
        const Column &c = d.head.columns[i];
        Json field = {{"position", i + 1}, {"name", c.name}, {"key", c.key}, {"width", c.width},
                      {"type", typeName(c.type.kind)}, {"declared", format::declaredTypeName(c.declared)}};
        if (c.type.kind == ValueKind::Number) {
            field["decimals"] = c.type.decimals;
            field["thousands"] = c.type.thousands;
            field["currency"] = c.type.currency;
            field["format"] = numberPattern(c.type);
        }
        fields.push_back(field);
    }
    return {{"file", file},     {"kind", "database"},    {"puid", format::databasePuid()},
            {"format", d.head.formatName}, {"records", d.records}, {"fields", fields}};
}

JobResult runInfo(const Filter &filter, const Request &given, EventSink &sink, std::FILE *standardInput) {
    Request request = given;
    request.command = Command::Info;
    JobResult result;
    const auto page = startJob(request, result);
    if (!page) return result;
    Batch batch(sink, request.inputs.size());
    ReportLog log(filter, request.salvage, request.inputs);
    auto jobFailure = [&](const OutputFile::Problem &problem) {
        batch.now(jobEvent(EventKind::Failure, problem));
        result.outcome = JobResult::Outcome::Failed;
    };
    if (const auto problem = log.check(request.force)) {
        jobFailure(problem);
        return result;
    }
    batch.run(request.jobs, log.around([&](size_t i) {
        const std::string &file = request.inputs[i];
        FileEvents events(i, inputName(file));
        auto d = std::make_shared<Description>();
        const bool read =
            describe(filter, *page, file, 0, *d, events, request.centuryPivot, request.salvage, standardInput);
        log.record(i, d->opened, d->head);
        if (read) events.described(std::move(d));
        return events;
    }), result);
    if (const auto problem = log.write(request.force)) jobFailure(problem);
    return result;
}

} // namespace fcdb::host

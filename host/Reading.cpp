#include "Reading.h"

#include "fcdbhost/Platform.h"

namespace fcdb::host {

ConvertingSink::ConvertingSink(const CodePage &page, const std::string &source, Writer *writer, ColumnTyper *typer,
                               const Progress *progress)
    : page_(page), writer_(writer), typer_(typer),
      progress_(progress != nullptr && *progress ? progress : nullptr) {
    head_.name = utf8FromPath(pathFromUtf8(source).stem());
    head_.source = source;
}

bool ConvertingSink::fields(const std::string &formatName, const std::vector<Field> &fields) {
    head_.formatName = formatName;
    std::vector<std::string> names;
    for (const Field &f : fields) names.push_back(page_.convert(f.name));
    const std::vector<std::string> keys = uniqueKeys(names);
    head_.columns.clear();
    for (size_t i = 0; i < fields.size(); ++i) head_.columns.push_back({names[i], keys[i], fields[i].displayWidth, {}});
    if (writer_ == nullptr) return true;
    if (typer_ != nullptr) {
        const std::vector<ColumnType> types = typer_->types(fields.size());
        for (size_t i = 0; i < fields.size(); ++i) head_.columns[i].type = types[i];
    }
    return writer_->begin(head_);
}

bool ConvertingSink::record(const std::vector<std::string> &values) {
    if (progress_ != nullptr && ++records_ % kProgressEvery == 0) (*progress_)(head_.source, records_);
    if (writer_ == nullptr && typer_ == nullptr) return true;
    row_.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) row_[i] = page_.convert(values[i]);
    if (writer_ == nullptr) {
        typer_->observe(row_);
        return true;
    }
    return writer_->row(row_);
}

bool reportReading(FileReport &report, const std::string &file, const ReadResult &result, const TableHead &head,
                   const Writer *writer) {
    if (result.fileSize > kLargestReachableFile)
        report.warn(file, "the file is larger than 4 MiB; the format's 16-bit block numbers reach only its first "
                          "4 MiB, so anything after that is not read");
    for (size_t field : result.fieldsAtLimit) {
        const std::string name = field < head.columns.size() ? head.columns[field].key : std::to_string(field + 1);
        report.warn(file, "field \"" + name + "\" has a value of " + std::to_string(kValueLimit) +
                              " characters, the filter's limit: it may have been cut");
    }
    switch (result.status) {
    case ReadResult::Status::Done: return true;
    case ReadResult::Status::Refused: report.fail(file, describeRefusal(result.refusal)); break;
    case ReadResult::Status::CannotRead:
    case ReadResult::Status::FilterFailed: report.fail(file, result.error); break;
    case ReadResult::Status::Stopped:
        report.fail(file, writer != nullptr && !writer->error().empty() ? writer->error() : "stopped");
        break;
    }
    return false;
}

} // namespace fcdb::host

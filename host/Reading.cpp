#include "Reading.h"

#include <filesystem>

namespace fcdb::host {

ConvertingSink::ConvertingSink(const CodePage &page, const std::string &source, Writer *writer)
    : page_(page), writer_(writer) {
    head_.name = std::filesystem::path(source).stem().string();
    head_.source = source;
}

bool ConvertingSink::fields(const std::string &formatName, const std::vector<Field> &fields) {
    head_.formatName = formatName;
    std::vector<std::string> names;
    for (const Field &f : fields) names.push_back(page_.convert(f.name));
    const std::vector<std::string> keys = uniqueKeys(names);
    head_.columns.clear();
    for (size_t i = 0; i < fields.size(); ++i) head_.columns.push_back({names[i], keys[i], fields[i].displayWidth});
    return writer_ == nullptr || writer_->begin(head_);
}

bool ConvertingSink::record(const std::vector<std::string> &values) {
    if (writer_ == nullptr) return true;
    row_.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) row_[i] = page_.convert(values[i]);
    return writer_->row(row_);
}

std::string cannotWrite(const std::string &output, const std::string &why) {
    return "cannot write " + output + ": " + why;
}

bool reportReading(FileReport &report, const std::string &file, const ReadResult &result, const TableHead &head,
                   const Writer *writer, const std::string &output) {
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
        report.fail(file, writer != nullptr && !writer->error().empty() ? cannotWrite(output, writer->error()) : "stopped");
        break;
    }
    return false;
}

} // namespace fcdb::host

#include "Reading.h"

#include <filesystem>

namespace fcdb::host {

TableHead makeTableHead(const CodePage &page, const std::string &source, const std::string &formatName,
                        const std::vector<Field> &fields) {
    TableHead head;
    head.name = std::filesystem::path(source).stem().string();
    head.source = source;
    head.formatName = formatName;
    std::vector<std::string> names;
    for (const Field &f : fields) names.push_back(page.convert(f.name));
    const std::vector<std::string> keys = uniqueKeys(names);
    for (size_t i = 0; i < fields.size(); ++i) head.columns.push_back({names[i], keys[i], fields[i].displayWidth});
    return head;
}

void convertValues(const CodePage &page, const std::vector<std::string> &values, std::vector<std::string> &row) {
    row.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) row[i] = page.convert(values[i]);
}

ConvertingSink::ConvertingSink(const CodePage &page, const std::string &source, Writer *writer)
    : page_(page), writer_(writer) {
    head_ = makeTableHead(page_, source, "", {});
}

bool ConvertingSink::fields(const std::string &formatName, const std::vector<Field> &fields) {
    head_ = makeTableHead(page_, head_.source, formatName, fields);
    return writer_ == nullptr || writer_->begin(head_);
}

bool ConvertingSink::record(const std::vector<std::string> &values) {
    if (writer_ == nullptr) return true;
    convertValues(page_, values, row_);
    return writer_->row(row_);
}

std::vector<std::string> readingWarnings(const ReadResult &result, const TableHead &head) {
    std::vector<std::string> warnings;
    if (result.fileSize > kLargestReachableFile)
        warnings.push_back("the file is larger than 4 MiB; the format's 16-bit block numbers reach only its first "
                           "4 MiB, so anything after that is not read");
    for (size_t field : result.fieldsAtLimit) {
        const std::string name = field < head.columns.size() ? head.columns[field].key : std::to_string(field + 1);
        warnings.push_back("field \"" + name + "\" has a value of " + std::to_string(kValueLimit) +
                           " characters, the filter's limit: it may have been cut");
    }
    return warnings;
}

bool reportReading(FileReport &report, const std::string &file, const ReadResult &result, const TableHead &head,
                   const Writer *writer) {
    for (const std::string &warning : readingWarnings(result, head)) report.warn(file, warning);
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

std::filesystem::path entryOf(const std::filesystem::path &p) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(p, ec);
    const std::filesystem::path folder = std::filesystem::weakly_canonical(absolute.parent_path(), ec);
    return (ec ? absolute.parent_path() : folder) / absolute.filename();
}

std::string overwritesInput(const std::filesystem::path &target, const std::string &input) {
    return "the output " + target.string() + " would overwrite the input " + input;
}

std::unique_ptr<ExportFile> ExportFile::create(const std::filesystem::path &target, Format format, bool utf8,
                                               FileReport &report, const std::string &input) {
    std::unique_ptr<ExportFile> file(new ExportFile);
    file->target_ = target;
    std::string error;
    file->out_ = OutputFile::create(target, error);
    if (!file->out_) {
        report.fail(input, error);
        return nullptr;
    }
    if (format != Format::Sqlite) {
        file->writer_ = makeTextWriter(format, file->out_->stream(), utf8);
        return file;
    }
    file->out_->closeStream();
    auto sqlite = SqliteWriter::open(file->out_->temporaryPath(), error);
    if (!sqlite) {
        report.fail(target.string(), error);
        return nullptr;
    }
    file->sqlite_ = sqlite.get();
    file->writer_ = std::move(sqlite);
    return file;
}

ExportFile::~ExportFile() = default;

bool ExportFile::finish(bool replace, FileReport &report) {
    if (sqlite_ != nullptr && !sqlite_->commit()) {
        report.fail(target_.string(), sqlite_->error());
        return false;
    }
    sqlite_ = nullptr;
    writer_.reset();
    std::string error;
    if (out_->commit(replace, error)) return true;
    report.fail(target_.string(), error);
    return false;
}

} // namespace fcdb::host

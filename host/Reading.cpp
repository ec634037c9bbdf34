#include "Reading.h"

#include "fcdbhost/Platform.h"
#include "fcdbhost/Sha256.h"

namespace fcdb::host {

TableHead makeTableHead(const CodePage &page, const std::string &source, const std::string &formatName,
                        const std::vector<Field> &fields) {
    TableHead head;
    head.name = utf8FromPath(pathFromUtf8(source).stem());
    head.source = source;
    head.formatName = formatName;
    std::vector<std::string> names;
    for (const Field &f : fields) names.push_back(page.convert(f.name));
    const std::vector<std::string> keys = uniqueKeys(names);
    for (size_t i = 0; i < fields.size(); ++i) head.columns.push_back({names[i], keys[i], fields[i].displayWidth, {}});
    return head;
}

Values ConvertedRecord::convert(const CodePage &page, Values values) {
    text_.clear();
    converted_.clear();
    for (size_t i = 0; i < values.size(); ++i) {
        if (page.keepsAsIs(values[i])) continue;
        page.appendTo(text_, values[i]);
        converted_.emplace_back(i, text_.size());
    }
    if (converted_.empty()) return values;
    // Views of the text once it no longer grows.
    values_.assign(values.begin(), values.end());
    size_t start = 0;
    for (const auto &[i, end] : converted_) {
        values_[i] = std::string_view(text_).substr(start, end - start);
        start = end;
    }
    return values_;
}

ConvertingSink::ConvertingSink(const CodePage &page, const std::string &source, Writer *writer, ColumnTyper *typer,
                               const Progress *progress)
    : page_(page), writer_(writer), typer_(typer),
      progress_(progress != nullptr && *progress ? progress : nullptr) {
    head_ = makeTableHead(page_, source, "", {});
}

bool ConvertingSink::fields(const std::string &formatName, const std::vector<Field> &fields) {
    head_ = makeTableHead(page_, head_.source, formatName, fields);
    if (writer_ == nullptr) return true;
    if (typer_ != nullptr) types_ = typer_->types(fields.size());
    for (size_t i = 0; i < fields.size() && i < types_.size(); ++i) head_.columns[i].type = types_[i];
    return writer_->begin(head_);
}

bool ConvertingSink::record(Values values) {
    if (progress_ != nullptr && ++records_ % kProgressEvery == 0) (*progress_)(head_.source, records_);
    // Without a writer only the types are wanted, until every column is text.
    if (writer_ == nullptr && (typer_ == nullptr || typer_->settled())) return true;
    const Values row = converted_.convert(page_, values);
    if (writer_ == nullptr) {
        typer_->observe(row);
        return true;
    }
    return writer_->row(row);
}

std::string cannotWrite(const std::string &output, const std::string &why) {
    return "cannot write " + output + ": " + why;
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
                   const Writer *writer, const std::string &output) {
    for (const std::string &warning : readingWarnings(result, head)) report.warn(file, warning);
    switch (result.status) {
    case ReadResult::Status::Done: return true;
    case ReadResult::Status::Refused: report.fail(file, describeRefusal(result.refusal)); break;
    case ReadResult::Status::CannotRead:
    case ReadResult::Status::FilterFailed: report.fail(file, result.error); break;
    case ReadResult::Status::Stopped:
        report.fail(file, writer != nullptr && !writer->error().empty() ? cannotWrite(output, writer->error())
                                                                        : "stopped");
        break;
    }
    return false;
}

std::string overwritesInput(const std::filesystem::path &target, const std::string &input) {
    return "the output " + utf8FromPath(target) + " would overwrite the input " + input;
}

std::unique_ptr<ExportFile> ExportFile::create(const std::filesystem::path &target, Format format, bool utf8,
                                               bool bom, FileReport &report, const std::string &input) {
    std::unique_ptr<ExportFile> file(new ExportFile);
    file->target_ = target;
    std::string error;
    file->out_ = OutputFile::create(target, error);
    if (!file->out_) {
        report.fail(input, error);
        return nullptr;
    }
    if (!formatInfo(format).ownFile) {
        file->writer_ = makeTextWriter(format, file->out_->stream(), utf8, bom);
        return file;
    }
    file->out_->closeStream();
    auto own = openFileWriter(format, file->out_->temporaryPath(), error);
    if (!own) {
        report.fail(input, cannotWrite(utf8FromPath(target), error));
        return nullptr;
    }
    file->ownFile_ = own.get();
    file->writer_ = std::move(own);
    return file;
}

ExportFile::~ExportFile() = default;

bool ExportFile::finish(bool replace, FileReport &report, const std::string &input) {
    if (ownFile_ != nullptr && !ownFile_->commit()) {
        report.fail(input, cannotWrite(utf8FromPath(target_), ownFile_->error()));
        return false;
    }
    ownFile_ = nullptr;
    writer_.reset();
    std::string error;
    if (out_->commit(replace, error)) return true;
    report.fail(input, error);
    return false;
}

InputReading readInput(const Filter &filter, const std::string &file, std::initializer_list<RecordSink *> passes,
                       const SalvageOptions &options) {
    InputReading r;
    if (options.mode == SalvageOptions::Mode::Off && options.report.empty()) {
        r.result = filter.read(pathFromUtf8(file), passes);
        return r;
    }
    std::vector<uint8_t> bytes;
    if (!readDatabaseFile(pathFromUtf8(file), bytes, r.result.error)) {
        r.result.status = ReadResult::Status::CannotRead;
        return r;
    }
    r.loaded = true;
    r.size = bytes.size();
    r.sha256 = sha256Hex(bytes);
    r.layout = databaseLayout(bytes);
    r.recordsInHeader = bytes.size() >= 8 ? static_cast<uint32_t>(bytes[6] | (bytes[7] << 8)) : 0;
    if (options.mode != SalvageOptions::Mode::Always) {
        r.result = filter.read(bytes, passes);
        if (options.mode == SalvageOptions::Mode::Off || r.result.status != ReadResult::Status::Refused) return r;
    }
    Salvaged s = salvage(bytes);
    r.salvaged = std::move(s.report);
    if (!s.image.empty()) r.result = filter.read(s.image, passes);
    r.result.fileSize = bytes.size();
    return r;
}

bool reportReading(FileReport &report, const std::string &file, const InputReading &reading, const TableHead &head,
                   const Writer *writer, const std::string &output) {
    if (reading.salvaged) {
        const SalvageReport &s = *reading.salvaged;
        if (s.kept.empty()) {
            report.fail(file, describeSalvage(s));
            return false;
        }
        if (reading.result.status == ReadResult::Status::Refused) {
            report.fail(file, "nothing could be salvaged: the filter refuses the rebuilt database too (" +
                                  describeRefusal(reading.result.refusal) + ")");
            return false;
        }
        report.note(file, describeSalvage(s));
        for (const std::string &w : s.warnings) report.warn(file, w);
    }
    return reportReading(report, file, reading.result, head, writer, output);
}

} // namespace fcdb::host

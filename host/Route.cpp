#include "Route.h"

#include "fcdbhost/Platform.h"
#include "fcdbhost/Sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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
    for (size_t i = 0; i < fields.size(); ++i) head.columns.push_back({names[i], keys[i], fields[i].displayWidth, {}, fields[i].declared});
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
                               RecordProgress progress)
    : page_(page), writer_(writer), typer_(typer), progress_(std::move(progress)) {
    head_ = makeTableHead(page_, source, "", {});
}

bool ConvertingSink::fields(const std::string &formatName, const std::vector<Field> &fields) {
    head_ = makeTableHead(page_, head_.source, formatName, fields);
    seen_ = 0;
    if (!chooseColumns()) return false;
    if (writer_ == nullptr) return true;
    if (typer_ != nullptr) types_ = typer_->types(written_.columns.size(), declaredOf(written_.columns));
    if (!fieldTypes_.empty()) {
        types_.clear();
        for (size_t i = 0; i < written_.columns.size(); ++i) {
            const size_t field = chosen_.empty() ? i : chosen_[i];
            types_.push_back(field < fieldTypes_.size() ? fieldTypes_[field] : ColumnType{});
        }
    }
    for (size_t i = 0; i < written_.columns.size() && i < types_.size(); ++i) written_.columns[i].type = types_[i];
    return writer_->begin(written_);
}

// The columns asked for, by number, key or name (a key first: it is unique).
bool ConvertingSink::chooseColumns() {
    written_ = head_;
    if (!shape_.table.empty()) written_.name = shape_.table;
    chosen_.clear();
    if (shape_.columns.empty()) return true;
    const auto find = [&](const std::string &wanted) -> std::optional<size_t> {
        if (wanted.find_first_not_of("0123456789") == std::string::npos) {
            const size_t n = wanted.size() <= 9 ? std::stoul(wanted) : 0;
            if (n >= 1 && n <= head_.columns.size()) return n - 1;
            return std::nullopt;
        }
        for (size_t i = 0; i < head_.columns.size(); ++i)
            if (head_.columns[i].key == wanted) return i;
        for (size_t i = 0; i < head_.columns.size(); ++i)
            if (head_.columns[i].name == wanted) return i;
        return std::nullopt;
    };
    written_.columns.clear();
    for (const std::string &wanted : shape_.columns) {
        const std::optional<size_t> i = find(wanted);
        if (!i || std::find(chosen_.begin(), chosen_.end(), *i) != chosen_.end()) {
            std::string keys;
            for (const Column &c : head_.columns) keys += (keys.empty() ? "" : ", ") + c.key;
            shapeProblem_ = !i ? "no column \"" + wanted + "\" (the columns are " + keys + ", or 1 to " +
                                     std::to_string(head_.columns.size()) + ")"
                               : "column \"" + wanted + "\" is asked for twice";
            return false;
        }
        chosen_.push_back(*i);
        written_.columns.push_back(head_.columns[*i]);
    }
    return true;
}

Values ConvertingSink::chosen(Values values) {
    if (chosen_.empty()) return values;
    values_.clear();
    for (size_t i : chosen_) values_.push_back(i < values.size() ? values[i] : std::string_view());
    return values_;
}

bool ConvertingSink::record(Values values) {
    if (progress_ && ++records_ % kProgressEvery == 0) progress_(records_);
    // Records before the first wanted and after the last go nowhere.
    const uint64_t n = seen_++;
    if (n < shape_.skip || (shape_.limit && n - shape_.skip >= *shape_.limit)) return true;
    // Without a writer only the types are wanted, until every column is text.
    if (writer_ == nullptr && (typer_ == nullptr || typer_->settled())) return true;
    const Values row = converted_.convert(page_, chosen(values));
    if (writer_ == nullptr) {
        typer_->observe(row);
        return true;
    }
    return writer_->row(row);
}

std::string writeFailure(const std::string &output, const std::string &why) {
    return "cannot write " + output + ": " + why;
}

std::vector<Warning> readingWarnings(const ReadResult &result, const TableHead &head) {
    std::vector<Warning> warnings;
    if (result.fileSize > kLargestReachableFile)
        warnings.push_back({EventCode::BeyondReach,
                            "the file is larger than 4 MiB; the format's 16-bit block numbers reach only its first "
                            "4 MiB, so anything after that is not read",
                            {{"size", std::to_string(result.fileSize)}}});
    for (size_t field : result.fieldsAtLimit) {
        const std::string name = field < head.columns.size() ? head.columns[field].key : std::to_string(field + 1);
        warnings.push_back({EventCode::ValueAtLimit,
                            "field \"" + name + "\" has a value of " + std::to_string(kValueLimit) +
                                " characters, the filter's limit: it may have been cut",
                            {{"field", name}}});
    }
    return warnings;
}

namespace {

// A file of the program's that is not a database is named for what it is.
bool refusedAsOtherKind(FileEvents &events, const OpenedInput &opened) {
    using format::FileKind;
    const FileKind kind = opened.identity.kind;
    if (kind != FileKind::Document && kind != FileKind::Spreadsheet && kind != FileKind::Graph) return false;
    events.refuse(EventCode::OtherKind, std::string(format::describe(kind)) + ", not a database",
                  {{"kind", std::string(format::kindKey(kind))}, {"puid", std::string(opened.identity.puid)}});
    return true;
}

// What the reading itself tells, after the opening.
bool reportResult(FileEvents &events, const OpenedInput &opened, const TableHead &head, const Writer *writer,
                  const std::string &output) {
    const ReadResult &result = opened.result;
    for (Warning &w : readingWarnings(result, head)) events.warn(w.code, w.text, std::move(w.values));
    switch (result.status) {
    case ReadResult::Status::Done: return true;
    case ReadResult::Status::Refused: {
        if (refusedAsOtherKind(events, opened)) break;
        // What salvage would give, for the front ends' hint.
        auto withSalvageable = [&](Event::Values values) {
            if (opened.salvageable > 0) {
                values.emplace_back("salvageable", std::to_string(opened.salvageable));
                values.emplace_back("total", std::to_string(opened.salvageTotal));
            }
            return values;
        };
        if (!opened.damage.empty()) {
            events.refuse(EventCode::Damaged, "damaged where the filter trusts it: " + opened.damage,
                          withSalvageable({{"kind", "database"}}));
            break;
        }
        Event::Values values = {{"answer", std::to_string(result.refusal)},
                                {"kind", std::string(format::kindKey(opened.identity.kind))}};
        if (!opened.identity.puid.empty()) values.emplace_back("puid", std::string(opened.identity.puid));
        values = withSalvageable(std::move(values));
        events.refuse(result.refusal == kRuledOut ? EventCode::RuledOut : EventCode::NotADatabase,
                      describeRefusal(result.refusal), std::move(values));
        break;
    }
    case ReadResult::Status::CannotRead: events.fail(EventCode::CannotRead, result.error); break;
    case ReadResult::Status::FilterFailed: events.fail(EventCode::FilterFailed, result.error); break;
    case ReadResult::Status::Stopped:
        if (writer != nullptr && !writer->error().empty())
            events.fail(EventCode::CannotWrite, writeFailure(output, writer->error()), {{"output", output}});
        else
            events.fail(EventCode::Stopped, "stopped");
        break;
    }
    return false;
}

} // namespace

std::optional<CodePage> startJob(Request &request, JobResult &result) {
    std::string problem = checkRequest(request);
    std::optional<CodePage> page;
    if (problem.empty()) page = CodePage::named(request.encoding, problem);
    if (!page) {
        result.outcome = JobResult::Outcome::BadRequest;
        result.problem = problem;
    }
    return page;
}

Event jobEvent(EventKind kind, const OutputFile::Problem &problem) {
    Event e;
    e.kind = kind;
    e.code = problem.code;
    e.subject = problem.subject;
    e.text = problem.text;
    e.values = problem.values;
    return e;
}

void reportOutputProblem(FileEvents &events, const OutputFile::Problem &problem) {
    events.failAbout(problem.subject, problem.code, problem.text, problem.values);
}

std::unique_ptr<ExportFile> ExportFile::create(const std::filesystem::path &target, const Options &options,
                                               FileEvents &events) {
    static const std::vector<OutputFile::Entry> none;
    if (const auto problem = OutputFile::check(target, options.replace, options.inputs ? *options.inputs : none,
                                               options.inputNames ? *options.inputNames : std::vector<std::string>{})) {
        reportOutputProblem(events, problem);
        return nullptr;
    }
    std::unique_ptr<ExportFile> file(new ExportFile);
    file->target_ = target;
    file->replace_ = options.replace;
    std::string error;
    int number = 0;
    file->out_ = OutputFile::create(target, error, &number);
    if (!file->out_) {
        const std::string name = utf8FromPath(target);
        events.fail(EventCode::CannotCreate, error, {{"output", name}, {"errno", std::to_string(number)}});
        return nullptr;
    }
    WriterOptions writing = options.writing != nullptr ? *options.writing : WriterOptions{};
    writing.utf8 = options.utf8;
    writing.bom = options.bom;
    writing.append = false;   // a new file
    if (!formatInfo(options.format).ownFile) {
        file->writer_ = makeTextWriter(options.format, file->out_->stream(), writing);
        return file;
    }
    file->out_->closeStream();
    auto own = openFileWriter(options.format, file->out_->temporaryPath(), error, writing);
    if (!own) {
        const std::string name = utf8FromPath(target);
        events.fail(EventCode::CannotWrite, writeFailure(name, error), {{"output", name}});
        return nullptr;
    }
    file->ownFile_ = own.get();
    file->writer_ = std::move(own);
    return file;
}

ExportFile::~ExportFile() = default;

bool ExportFile::finish(FileEvents &events) {
    const std::string name = utf8FromPath(target_);
    if (ownFile_ != nullptr && !ownFile_->commit()) {
        events.fail(EventCode::CannotWrite, writeFailure(name, ownFile_->error()), {{"output", name}});
        return false;
    }
    ownFile_ = nullptr;
    writer_.reset();
    OutputFile::Problem problem;
    if (out_->commit(replace_, problem)) {
        events.written(name);
        return true;
    }
    // Another export made the file meanwhile: said as when it was there before.
    if (problem.code == EventCode::OutputExists)
        reportOutputProblem(events, problem);
    else
        events.fail(problem.code, problem.text, problem.values);
    return false;
}

void readWithSalvage(std::span<const uint8_t> bytes, SalvageOptions::Mode mode, const TryRead &tryRead,
                     OpenedInput &opened) {
    if (mode != SalvageOptions::Mode::Always) {
        opened.damage = checkTrust(bytes);
        if (opened.damage.empty()) {
            opened.result = tryRead(bytes);
        } else {
            opened.result.status = ReadResult::Status::Refused;
            opened.result.refusal = kNotADatabase;
            opened.result.fileSize = bytes.size();
        }
        if (mode == SalvageOptions::Mode::Off || opened.result.status != ReadResult::Status::Refused) return;
    }
    Salvaged s = salvage(bytes);
    opened.salvaged = std::move(s.report);
    if (!s.image.empty()) opened.result = tryRead(s.image);
    opened.result.fileSize = bytes.size();
}

void explainRefusal(std::span<const uint8_t> bytes, SalvageOptions::Mode mode, OpenedInput &opened) {
    opened.identity = format::identify(bytes);
    if (mode != SalvageOptions::Mode::Off || opened.identity.kind == format::FileKind::Document ||
        opened.identity.kind == format::FileKind::Spreadsheet || opened.identity.kind == format::FileKind::Graph)
        return;
    const Salvaged s = salvage(bytes);
    opened.salvageable = static_cast<uint32_t>(s.report.kept.size());
    opened.salvageTotal = s.report.total();
}

OpenedInput openInput(const Filter &filter, const std::string &file, std::initializer_list<RecordSink *> passes,
                      const SalvageOptions &options, std::vector<uint8_t> *streamed) {
    OpenedInput r;
    std::vector<uint8_t> bytes;
    if (streamed != nullptr) bytes.swap(*streamed);
    if (streamed == nullptr && !readDatabaseFile(pathFromUtf8(file), bytes, r.result.error)) {
        r.result.status = ReadResult::Status::CannotRead;
        return r;
    }
    r.loaded = true;
    r.size = bytes.size();
    if (!options.report.empty()) r.sha256 = sha256Hex(bytes);
    r.layout = databaseLayout(bytes);
    constexpr size_t at = layout::kHdrRecordCount;
    r.recordsInHeader = bytes.size() >= at + 2 ? static_cast<uint32_t>(bytes[at] | (bytes[at + 1] << 8)) : 0;
    readWithSalvage(bytes, options.mode, [&](std::span<const uint8_t> b) { return filter.read(b, passes); }, r);
    if (r.result.status == ReadResult::Status::Refused || (r.salvaged && r.salvaged->kept.empty()))
        explainRefusal(bytes, options.mode, r);
    return r;
}

std::string inputName(const std::string &input) { return input == kStandardInput ? "standard input" : input; }

bool readAsStream(const std::string &file) {
    std::error_code ec;
    return file == kStandardInput || std::filesystem::status(pathFromUtf8(file), ec).type() ==
                                         std::filesystem::file_type::fifo;
}

OpenedInput openNamedInput(const Filter &filter, const std::string &file, std::FILE *standardInput,
                           std::initializer_list<RecordSink *> passes, const SalvageOptions &options) {
    if (!readAsStream(file)) return openInput(filter, file, passes, options);
    OpenedInput r;
    std::vector<uint8_t> bytes;
    std::FILE *in = file == kStandardInput ? standardInput : openFile(pathFromUtf8(file), "rb");
    bool read = false;
    if (in == nullptr)
        r.result.error = file == kStandardInput ? "there is no standard input here" : std::strerror(errno);
    else
        read = readStream(in, bytes, kLargestStreamedInput, r.result.error);
    if (in != nullptr && in != standardInput) std::fclose(in);
    if (!read) {
        r.result.status = ReadResult::Status::CannotRead;
        return r;
    }
    return openInput(filter, file, passes, options, &bytes);
}

bool reportOpened(FileEvents &events, const OpenedInput &opened, const TableHead &head, const Writer *writer,
                  const std::string &output) {
    if (opened.salvaged) {
        const SalvageReport &s = *opened.salvaged;
        if (s.kept.empty()) {
            if (!refusedAsOtherKind(events, opened)) events.refuse(EventCode::NothingSalvaged, describeSalvage(s));
            return false;
        }
        if (opened.result.status == ReadResult::Status::Refused) {
            events.refuse(EventCode::SalvageRefused,
                          "nothing could be salvaged: the filter refuses the rebuilt database too (" +
                              describeRefusal(opened.result.refusal) + ")");
            return false;
        }
        events.markSalvaged();
        events.note(EventCode::Salvaged, describeSalvage(s),
                    {{"kept", std::to_string(s.kept.size())}, {"total", std::to_string(s.total())}});
        for (const std::string &w : s.warnings) events.warn(EventCode::SalvageWarning, w);
    }
    return reportResult(events, opened, head, writer, output);
}

} // namespace fcdb::host

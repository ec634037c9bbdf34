// fcdb export: standard output, one output file, or one output per input in
// a folder (several at once); SQLite and XLSX can also take several databases
// into one file, a table or sheet each.
#include "fcdbhost/Jobs.h"

#include "fcdbhost/Batch.h"
#include "fcdbhost/OutputFile.h"
#include "ReportLog.h"
#include "Route.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <unordered_map>

namespace fcdb::host {
namespace fs = std::filesystem;

namespace {

class Exporter {
public:
    Exporter(const Filter &filter, const CodePage &page, const Request &request, EventSink &sink, std::FILE *out,
             std::FILE *in)
        : filter_(filter), page_(page), request_(request), out_(out), in_(in), batch_(sink, request.inputs.size()),
          log_(filter, request.salvage, request.inputs) {
        for (const std::string &input : request_.inputs) {
            bool exists = false;
            inputEntries_.push_back(OutputFile::Entry::of(pathFromUtf8(input), exists));
        }
    }

    JobResult run() {
        if (const auto problem = log_.check(request_.force)) {
            jobFailure(problem);
            return result_;
        }
        convertAll();
        if (const auto problem = log_.write(request_.force)) jobFailure(problem);
        return result_;
    }

private:
    bool utf8() const { return !page_.isRaw(); }
    bool typed() const {
        return request_.types.value_or(formatInfo(request_.format).types) == TypesMode::Auto;
    }

    // A failure of the whole job, not of one input.
    void jobFailure(EventCode code, const std::string &subject, const std::string &text) {
        jobFailure({code, subject, text, {}});
    }
    void jobFailure(const OutputFile::Problem &problem) {
        batch_.now(jobEvent(EventKind::Failure, problem));
        result_.outcome = JobResult::Outcome::Failed;
    }

    void convertAll() {
        if (request_.output.empty())
            return formatInfo(request_.format).ownFile ? fileToStandardOutput() : toStandardOutput();
        if (namesFolder(request_.output)) return toFolder();
        if (request_.inputs.size() > 1 || request_.append) {
            intoOneFile(pathFromUtf8(request_.output), request_.output);
            return;
        }
        batch(1, [&](size_t) { return toFile(0, pathFromUtf8(request_.output)); });
    }

    // Work on each input, reported in the reading report too.
    void batch(unsigned jobs, std::function<FileEvents(size_t)> work) {
        batch_.run(jobs, log_.around(std::move(work)), result_);
    }

    // Reads input `index` into `writer`, ending its table when all went
    // well. `output` names what the writer writes to, for its failures.
    // Typed columns need every value before the first is written: the
    // database is read twice, the file once (a first pass only finds the
    // types, and memory stays what one reading takes, whatever the shape of
    // the database). A sheet cannot be taken back, so XLSX reads a database
    // through once before its sheet is begun.
    bool convert(FileEvents &events, size_t index, Writer &writer, const std::string &output) {
        const std::string &file = request_.inputs[index];
        const std::string input = inputName(file);
        ColumnTyper typer(request_.centuryPivot);
        ColumnTyper *types = typed() ? &typer : nullptr;
        ConvertingSink first(page_, input, nullptr, types);
        ConvertingSink sink(page_, input, &writer, types,
                            [&](uint64_t records) { batch_.progress(index, input, records); });
        const RecordShape shape{request_.columns, request_.skip, request_.limit, request_.table};
        first.shape(shape);
        sink.shape(shape);
        const bool twice = types != nullptr || request_.format == Format::Xlsx;
        const OpenedInput opened = twice ? openNamedInput(filter_, file, in_, {&first, &sink}, request_.salvage)
                                         : openNamedInput(filter_, file, in_, {&sink}, request_.salvage);
        sink.ended();
        const TableHead &head = twice ? first.head() : sink.head();
        log_.record(index, opened, head);
        // A column the database does not have stops the reading at its fields.
        const std::string &unknown = twice ? first.shapeProblem() : sink.shapeProblem();
        if (!unknown.empty()) {
            events.fail(EventCode::NoSuchColumn, unknown);
            return false;
        }
        if (!reportOpened(events, opened, head, &writer, output)) return false;
        if (writer.end()) return true;
        events.fail(EventCode::CannotWrite, writeFailure(output, writer.error()), {{"output", output}});
        return false;
    }

    void toStandardOutput() {
        batch(1, [&](size_t) {
            FileEvents events(0, inputName(request_.inputs[0]));
            const auto writer = makeTextWriter(request_.format, out_, writing());
            convert(events, 0, *writer, "standard output");
            return events;
        });
    }

    ExportFile::Options fileOptions() const {
        return {request_.format, utf8(), request_.bom, request_.force, &inputEntries_, &request_.inputs, &writing_};
    }

    // How the writers write, from the request.
    static WriterOptions writerOptions(const Request &r, bool utf8) {
        WriterOptions o;
        o.utf8 = utf8;
        o.bom = r.bom;
        if (r.delimiter != 0) o.delimiter = r.delimiter;
        o.header = r.header;
        o.guardFormulas = r.excel;
        o.width = r.width;
        o.cut = r.cut;
        o.append = r.append;
        o.replaceTables = r.replaceTable;
        return o;
    }
    const WriterOptions &writing() const { return writing_; }

    // One input into one output file, which appears only when complete.
    // What an export killed before left of this output is removed first,
    // unless the caller did it for a whole folder.
    FileEvents toFile(size_t index, const fs::path &target, bool removeLeftovers = true) {
        FileEvents events(index, inputName(request_.inputs[index]));
        if (removeLeftovers) removeLeftoversOf(target);
        auto file = ExportFile::create(target, fileOptions(), events);
        if (file && convert(events, index, file->writer(), utf8FromPath(target))) file->finish(events);
        return events;
    }

    void toFolder() {
        const fs::path folder = pathFromUtf8(request_.output);
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            jobFailure(EventCode::CannotCreate, "",
                       "cannot create the folder " + request_.output + ": " + ec.message());
            return;
        }
        // Inputs of the same name would write the same output: the first one
        // wins. (Output names only, not paths: a batch of any length keeps
        // little per file.)
        const std::string extension = formatInfo(request_.format).extension;
        auto outputName = [&](size_t i) {
            return utf8FromPath(pathFromUtf8(inputName(request_.inputs[i])).stem()) + "." + extension;
        };
        std::unordered_map<std::string, size_t> firstWith;
        for (size_t i = 0; i < request_.inputs.size(); ++i) firstWith.emplace(outputName(i), i);
        // A folder that takes no file fails the batch once, not file by file
        // (tried with a name of our own: an input's may be anything).
        std::string error;
        if (!OutputFile::create(folder / "fcdb", error)) {
            jobFailure(EventCode::CannotCreate, "", error);
            return;
        }
        OutputFile::removeLeftovers(folder, [&](const std::string &name) { return firstWith.contains(name); });
        batch(request_.jobs, [&](size_t i) {
            const std::string name = outputName(i);
            const fs::path target = folder / pathFromUtf8(name);
            const size_t first = firstWith.at(name);
            if (first == i) return toFile(i, target, false);
            FileEvents events(i, inputName(request_.inputs[i]));
            events.fail(EventCode::SameOutput,
                        "its output " + utf8FromPath(target) + " is already the output of " +
                            request_.inputs[first] + "; convert one of them separately",
                        {{"output", utf8FromPath(target)}, {"other", request_.inputs[first]}});
            return events;
        });
    }

    // A SQLite or XLSX file for the caller's stream: made in a folder of its
    // own and copied out once complete, so that nothing half-made goes out.
    void fileToStandardOutput() {
        std::error_code ec;
        const fs::path folder = temporaryFolder(ec);
        if (ec) {
            jobFailure(EventCode::CannotCreate, "", "cannot create a temporary folder: " + ec.message());
            return;
        }
        const fs::path file = folder / (std::string("output.") + formatInfo(request_.format).extension);
        if (intoOneFile(file, "standard output", false)) copyOut(file);
        fs::remove_all(folder, ec);
    }

    static fs::path temporaryFolder(std::error_code &ec) {
        const fs::path base = fs::temp_directory_path(ec);
        if (ec) return {};
        std::random_device random;
        for (int attempt = 0; attempt < 16; ++attempt) {
            fs::path folder = base / ("fcdb-" + std::to_string(random()) + std::to_string(random()));
            if (fs::create_directory(folder, ec)) return folder;
            if (ec) return {};
        }
        ec = std::make_error_code(std::errc::file_exists);
        return {};
    }

    void copyOut(const fs::path &file) {
        std::FILE *in = openFile(file, "rb");
        std::vector<char> block(size_t{1} << 16);
        bool copied = in != nullptr;
        for (size_t n; copied && (n = std::fread(block.data(), 1, block.size(), in)) > 0;)
            copied = std::fwrite(block.data(), 1, n, out_) == n;
        copied = copied && std::ferror(in) == 0 && std::fflush(out_) == 0;
        if (in != nullptr) std::fclose(in);
        if (!copied)
            jobFailure(EventCode::CannotWrite, "",
                       writeFailure("standard output", std::strerror(errno != 0 ? errno : EIO)));
    }

    // Databases into one SQLite or XLSX file (`name` in messages): read one
    // after another into it, a table or sheet each; a database that fails is
    // left out. True when the file is complete. With --append, an existing
    // SQLite file is added to in place.
    bool intoOneFile(const fs::path &target, const std::string &name, bool tellWritten = true) {
        std::error_code ec;
        if (request_.append && fs::exists(target, ec)) return appendTo(target, name);
        if (const auto problem = OutputFile::check(target, request_.force, inputEntries_, request_.inputs)) {
            jobFailure(problem);
            return false;
        }
        removeLeftoversOf(target);
        std::string error;
        auto out = OutputFile::create(target, error);
        if (!out) {
            jobFailure(EventCode::CannotCreate, "", error);
            return false;
        }
        out->closeStream();
        WriterOptions writing = writing_;
        writing.append = false;
        auto file = openFileWriter(request_.format, out->temporaryPath(), error, writing);
        if (!file) {
            jobFailure(EventCode::CannotWrite, "", writeFailure(name, error));
            return false;
        }
        if (!writeTables(*file, name, "was not written")) return false;
        file.reset();
        OutputFile::Problem problem;
        if (!out->commit(request_.force, problem)) {
            jobFailure(problem);
            return false;
        }
        if (tellWritten) told(name);
        return true;
    }

    // The databases added to the SQLite file `target` in one transaction:
    // the file is never replaced, and stays as it was when nothing could be
    // added or the addition failed.
    bool appendTo(const fs::path &target, const std::string &name) {
        // Never an input, nor anything but a file.
        if (const auto problem = OutputFile::check(target, true, inputEntries_, request_.inputs)) {
            jobFailure(problem);
            return false;
        }
        std::string error;
        auto file = openFileWriter(request_.format, target, error, writing_);
        if (!file) {
            jobFailure(EventCode::CannotWrite, "", writeFailure(name, error));
            return false;
        }
        if (!writeTables(*file, name, "was left as it was")) return false;
        told(name);
        return true;
    }

    // Each input into `file`, which is committed when any went in.
    bool writeTables(FileWriter &file, const std::string &name, const std::string &otherwise) {
        size_t written = 0;
        batch(1, [&](size_t i) {
            FileEvents events(i, inputName(request_.inputs[i]));
            if (convert(events, i, file, name))
                ++written;
            else
                file.discardTable();
            return events;
        });
        if (written == 0) {
            jobFailure(EventCode::NothingConverted, "", "no database could be converted; " + name + " " + otherwise);
            return false;
        }
        if (!file.commit()) {
            jobFailure(EventCode::CannotWrite, "", writeFailure(name, file.error()));
            return false;
        }
        return true;
    }

    void told(const std::string &name) {
        result_.outputs.push_back(name);
        batch_.now(jobEvent(EventKind::Written, {EventCode::OutputWritten, name, "written", {{"output", name}}}));
    }

    static void removeLeftoversOf(const fs::path &target) {
        const std::string name = utf8FromPath(target.filename());
        OutputFile::removeLeftovers(target.parent_path(), [&](const std::string &n) { return n == name; });
    }

    const Filter &filter_;
    const CodePage &page_;
    const Request &request_;
    std::FILE *out_;
    std::FILE *in_;
    WriterOptions writing_ = writerOptions(request_, utf8());
    Batch batch_;
    std::vector<OutputFile::Entry> inputEntries_;   // in the order of request_.inputs
    ReportLog log_;
    JobResult result_;
};

} // namespace

JobResult runExport(const Filter &filter, const Request &given, EventSink &events, std::FILE *standardOutput,
                    std::FILE *standardInput) {
    Request request = given;
    request.command = Command::Export;
    JobResult result;
    const auto page = startJob(request, result);
    if (page && request.output.empty() && standardOutput == nullptr) {
        result.outcome = JobResult::Outcome::BadRequest;
        result.problem = "no output: give a file or a folder to write";
    }
    if (result.outcome == JobResult::Outcome::BadRequest) return result;
    return Exporter(filter, *page, request, events, standardOutput, standardInput).run();
}

} // namespace fcdb::host

// fcdb export: standard output, one output file, or one output per input in
// a folder (several at once); SQLite and XLSX can also take several databases
// into one file, a table or sheet each.
#include "fcdbhost/Jobs.h"

#include "fcdbhost/Batch.h"
#include "fcdbhost/OutputFile.h"
#include "Reading.h"
#include "ReportLog.h"

#include <cstdio>
#include <unordered_map>

namespace fcdb::host {
namespace fs = std::filesystem;

bool namesFolder(const std::string &output) {
    if (output.empty()) return false;
    const char last = output.back();
    std::error_code ec;
    return last == '/' || last == static_cast<char>(fs::path::preferred_separator) ||
           fs::is_directory(pathFromUtf8(output), ec);
}

namespace {

class Exporter {
public:
    Exporter(const Filter &filter, const CodePage &page, const ExportOptions &options)
        : filter_(filter), page_(page), o_(options), log_(filter, options.salvage, options.files) {
        for (size_t i = 0; i < o_.files.size(); ++i)
            inputEntries_.emplace(directoryEntry(pathFromUtf8(o_.files[i])).string(), i);
    }

    int run() {
        if (!log_.ready(o_.force)) return 1;
        const int status = convertAll();
        return log_.write(o_.force) ? status : 1;
    }

private:
    bool utf8() const { return !page_.isRaw(); }
    bool typed() const { return o_.types.value_or(formatInfo(o_.format).types) == TypesMode::Auto; }

    int convertAll() {
        if (o_.output.empty()) return toStandardOutput();
        if (namesFolder(o_.output)) return toFolder();
        if (o_.files.size() > 1) return severalIntoOneFile();
        return batch(1, 1, [&](size_t) { return toFile(0, pathFromUtf8(o_.output)); }) ? 0 : 1;
    }

    // Work on each input, reported in the reading report too.
    bool batch(size_t count, unsigned jobs, std::function<FileReport(size_t)> work) {
        return runBatch(count, jobs, log_.around(std::move(work)));
    }

    // Reads `input` into `writer`, ending its table when all went well.
    // `output` names what the writer writes to, for its failures. Typed columns need every value before the first is written: the
    // database is read twice, the file once (a first pass only finds the
    // types, and memory stays what one reading takes, whatever the shape of
    // the database). A sheet cannot be taken back, so XLSX reads a database
    // through once before its sheet is begun.
    bool convert(FileReport &report, size_t index, Writer &writer, const std::string &output) {
        const std::string &input = o_.files[index];
        ColumnTyper typer(o_.centuryPivot);
        ColumnTyper *types = typed() ? &typer : nullptr;
        ConvertingSink first(page_, input, nullptr, types);
        ConvertingSink sink(page_, input, &writer, types, &o_.progress);
        const bool twice = types != nullptr || o_.format == Format::Xlsx;
        const InputReading reading = twice ? readInput(filter_, input, {&first, &sink}, o_.salvage)
                                           : readInput(filter_, input, {&sink}, o_.salvage);
        const TableHead &head = twice ? first.head() : sink.head();
        log_.read(index, reading, head);
        if (!reportReading(report, input, reading, head, &writer, output)) return false;
        if (writer.end()) return true;
        report.fail(input, cannotWrite(output, writer.error()));
        return false;
    }

    int toStandardOutput() {
        return batch(1, 1, [&](size_t) {
                   FileReport report;
                   const auto writer = makeTextWriter(o_.format, stdout, utf8(), o_.bom);
                   convert(report, 0, *writer, "standard output");
                   return report;
               })
                   ? 0
                   : 1;
    }

    // One input into one output file, which appears only when complete.
    // What an export killed before left of this output is removed first,
    // unless the caller did it for a whole folder.
    FileReport toFile(size_t index, const fs::path &target, bool removeLeftovers = true) {
        const std::string &input = o_.files[index];
        FileReport report;
        std::error_code ec;
        if (!o_.force && fs::exists(target, ec)) {
            report.fail(utf8FromPath(target), "exists; give --force to replace it");
            return report;
        }
        if (const auto other = inputEntries_.find(directoryEntry(target).string()); other != inputEntries_.end()) {
            report.fail(input, overwritesInput(target, o_.files[other->second]));
            return report;
        }
        if (removeLeftovers) removeLeftoversOf(target);
        auto file = ExportFile::create(target, o_.format, utf8(), o_.bom, report, input);
        if (file && convert(report, index, file->writer(), utf8FromPath(target))) file->finish(o_.force, report, input);
        return report;
    }

    int toFolder() {
        const fs::path folder = pathFromUtf8(o_.output);
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            std::fprintf(stderr, "fcdb: cannot create the folder %s: %s\n", o_.output.c_str(), ec.message().c_str());
            return 1;
        }
        // Inputs of the same name would write the same output: the first one
        // wins. (Output names only, not paths: a batch of any length keeps
        // little per file.)
        const std::string extension = formatInfo(o_.format).extension;
        auto outputName = [&](size_t i) { return utf8FromPath(pathFromUtf8(o_.files[i]).stem()) + "." + extension; };
        std::unordered_map<std::string, size_t> firstWith;
        for (size_t i = 0; i < o_.files.size(); ++i) firstWith.emplace(outputName(i), i);
        // A folder that takes no file fails the batch once, not file by file.
        std::string error;
        if (!OutputFile::create(folder / pathFromUtf8(outputName(0)), error)) {
            std::fprintf(stderr, "fcdb: %s\n", error.c_str());
            return 1;
        }
        OutputFile::removeLeftovers(folder, [&](const std::string &name) { return firstWith.contains(name); });
        return batch(o_.files.size(), o_.jobs, [&](size_t i) {
                   const std::string name = outputName(i);
                   const fs::path target = folder / pathFromUtf8(name);
                   const size_t first = firstWith.at(name);
                   if (first == i) return toFile(i, target, false);
                   FileReport report;
                   report.fail(o_.files[i], "its output " + utf8FromPath(target) + " is already the output of " +
                                                o_.files[first] + "; convert one of them separately");
                   return report;
               })
                   ? 0
                   : 1;
    }

    // Several databases, one SQLite or XLSX file: read one after another into
    // it, a table or sheet each; a database that fails is left out.
    int severalIntoOneFile() {
        const fs::path target = pathFromUtf8(o_.output);
        std::error_code ec;
        if (!o_.force && fs::exists(target, ec)) {
            std::fprintf(stderr, "fcdb: %s: exists; give --force to replace it\n", o_.output.c_str());
            return 1;
        }
        if (const auto input = inputEntries_.find(directoryEntry(target).string()); input != inputEntries_.end()) {
            std::fprintf(stderr, "fcdb: %s: the output would overwrite this input\n", o_.files[input->second].c_str());
            return 1;
        }
        removeLeftoversOf(target);
        std::string error;
        auto out = OutputFile::create(target, error);
        if (!out) {
            std::fprintf(stderr, "fcdb: %s\n", error.c_str());
            return 1;
        }
        out->closeStream();
        auto file = openFileWriter(o_.format, out->temporaryPath(), error);
        if (!file) {
            std::fprintf(stderr, "fcdb: %s\n", cannotWrite(o_.output, error).c_str());
            return 1;
        }
        size_t written = 0;
        const bool allWell = batch(o_.files.size(), 1, [&](size_t i) {
            FileReport report;
            if (convert(report, i, *file, o_.output))
                ++written;
            else
                file->discardTable();
            return report;
        });
        if (written == 0) {
            std::fprintf(stderr, "fcdb: no database could be converted; %s was not written\n", o_.output.c_str());
            return 1;
        }
        if (!file->commit()) {
            std::fprintf(stderr, "fcdb: %s\n", cannotWrite(o_.output, file->error()).c_str());
            return 1;
        }
        file.reset();
        if (!out->commit(o_.force, error)) {
            std::fprintf(stderr, "fcdb: %s\n", error.c_str());
            return 1;
        }
        return allWell ? 0 : 1;
    }

    static void removeLeftoversOf(const fs::path &target) {
        const std::string name = utf8FromPath(target.filename());
        OutputFile::removeLeftovers(target.parent_path(), [&](const std::string &n) { return n == name; });
    }

    const Filter &filter_;
    const CodePage &page_;
    const ExportOptions &o_;
    std::unordered_map<std::string, size_t> inputEntries_;   // an input's entry -> its place in o_.files
    ReportLog log_;
};

} // namespace

int runExport(const Filter &filter, const CodePage &page, const ExportOptions &options) {
    return Exporter(filter, page, options).run();
}

} // namespace fcdb::host

// fcdb export: standard output, one output file, or one output per input in
// a folder (several at once); SQLite can also take several databases into
// one file, a table each.
#include "fcdbhost/Jobs.h"

#include "fcdbhost/Batch.h"
#include "fcdbhost/OutputFile.h"
#include "Reading.h"

#include <cstdio>
#include <unordered_map>

namespace fcdb::host {
namespace fs = std::filesystem;

bool namesFolder(const std::string &output) {
    if (output.empty()) return false;
    const char last = output.back();
    std::error_code ec;
    return last == '/' || last == static_cast<char>(fs::path::preferred_separator) || fs::is_directory(output, ec);
}

namespace {

// The directory entry a path names: its folder resolved, its own name kept.
// An output replaces the entry it is renamed to and nothing else, so only an
// input with the same entry could be lost.
fs::path entryOf(const fs::path &p) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(p, ec);
    const fs::path folder = fs::weakly_canonical(absolute.parent_path(), ec);
    return (ec ? absolute.parent_path() : folder) / absolute.filename();
}

class Exporter {
public:
    Exporter(const Filter &filter, const CodePage &page, const ExportOptions &options)
        : filter_(filter), page_(page), o_(options) {
        for (size_t i = 0; i < o_.files.size(); ++i) inputEntries_.emplace(entryOf(o_.files[i]).string(), i);
    }

    int run() {
        if (o_.output.empty()) return toStandardOutput();
        if (namesFolder(o_.output)) return toFolder();
        if (o_.files.size() > 1) return severalIntoOneSqlite();
        return runBatch(1, 1, [&](size_t) { return toFile(o_.files[0], o_.output); }) ? 0 : 1;
    }

private:
    bool utf8() const { return !page_.isRaw(); }

    // Reads `input` into `writer`, ending its table when all went well.
    // `output` names what the writer writes to, for its failures.
    bool convert(FileReport &report, const std::string &input, Writer &writer, const std::string &output) {
        ConvertingSink sink(page_, input, &writer);
        const ReadResult result = filter_.read(input, sink);
        if (!reportReading(report, input, result, sink.head(), &writer, output)) return false;
        if (writer.end()) return true;
        report.fail(input, cannotWrite(output, writer.error()));
        return false;
    }

    int toStandardOutput() {
        return runBatch(1, 1, [&](size_t) {
                   FileReport report;
                   const auto writer = makeTextWriter(o_.format, stdout, utf8());
                   convert(report, o_.files[0], *writer, "standard output");
                   return report;
               })
                   ? 0
                   : 1;
    }

    // One input into one output file, which appears only when complete.
    // What an export killed before left of this output is removed first,
    // unless the caller did it for a whole folder.
    FileReport toFile(const std::string &input, const fs::path &target, bool removeLeftovers = true) {
        FileReport report;
        std::error_code ec;
        if (!o_.force && fs::exists(target, ec)) {
            report.fail(target.string(), "exists; give --force to replace it");
            return report;
        }
        if (const auto other = inputEntries_.find(entryOf(target).string()); other != inputEntries_.end()) {
            report.fail(input, "the output " + target.string() + " would overwrite the input " + o_.files[other->second]);
            return report;
        }
        if (removeLeftovers) removeLeftoversOf(target);
        std::string error;
        auto out = OutputFile::create(target, error);
        if (!out) {
            report.fail(input, error);
            return report;
        }
        std::unique_ptr<Writer> writer;
        SqliteWriter *sqlite = nullptr;
        if (o_.format == Format::Sqlite) {
            out->closeStream();
            auto w = SqliteWriter::open(out->temporaryPath(), error);
            if (!w) {
                report.fail(input, cannotWrite(target.string(), error));
                return report;
            }
            sqlite = w.get();
            writer = std::move(w);
        } else {
            writer = makeTextWriter(o_.format, out->stream(), utf8());
        }
        if (!convert(report, input, *writer, target.string())) return report;
        if (sqlite != nullptr && !sqlite->commit()) {
            report.fail(input, cannotWrite(target.string(), sqlite->error()));
            return report;
        }
        writer.reset();
        if (!out->commit(o_.force, error)) report.fail(input, error);
        return report;
    }

    int toFolder() {
        const fs::path folder = o_.output;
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
        auto outputName = [&](size_t i) { return fs::path(o_.files[i]).stem().string() + "." + extension; };
        std::unordered_map<std::string, size_t> firstWith;
        for (size_t i = 0; i < o_.files.size(); ++i) firstWith.emplace(outputName(i), i);
        // A folder that takes no file fails the batch once, not file by file.
        std::string error;
        if (!OutputFile::create(folder / outputName(0), error)) {
            std::fprintf(stderr, "fcdb: %s\n", error.c_str());
            return 1;
        }
        OutputFile::removeLeftovers(folder, [&](const std::string &name) { return firstWith.contains(name); });
        return runBatch(o_.files.size(), o_.jobs, [&](size_t i) {
                   const fs::path target = folder / outputName(i);
                   const size_t first = firstWith.at(target.filename().string());
                   if (first == i) return toFile(o_.files[i], target, false);
                   FileReport report;
                   report.fail(o_.files[i], "its output " + target.string() + " is already the output of " +
                                                o_.files[first] + "; convert one of them separately");
                   return report;
               })
                   ? 0
                   : 1;
    }

    // Several databases, one SQLite file: read one after another into the
    // one transaction; a database that fails is left out.
    int severalIntoOneSqlite() {
        const fs::path target = o_.output;
        std::error_code ec;
        if (!o_.force && fs::exists(target, ec)) {
            std::fprintf(stderr, "fcdb: %s: exists; give --force to replace it\n", o_.output.c_str());
            return 1;
        }
        if (const auto input = inputEntries_.find(entryOf(target).string()); input != inputEntries_.end()) {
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
        auto sqlite = SqliteWriter::open(out->temporaryPath(), error);
        if (!sqlite) {
            std::fprintf(stderr, "fcdb: %s\n", cannotWrite(o_.output, error).c_str());
            return 1;
        }
        size_t written = 0;
        const bool allWell = runBatch(o_.files.size(), 1, [&](size_t i) {
            FileReport report;
            if (convert(report, o_.files[i], *sqlite, o_.output))
                ++written;
            else
                sqlite->discardTable();
            return report;
        });
        if (written == 0) {
            std::fprintf(stderr, "fcdb: no database could be converted; %s was not written\n", o_.output.c_str());
            return 1;
        }
        if (!sqlite->commit()) {
            std::fprintf(stderr, "fcdb: %s\n", cannotWrite(o_.output, sqlite->error()).c_str());
            return 1;
        }
        sqlite.reset();
        if (!out->commit(o_.force, error)) {
            std::fprintf(stderr, "fcdb: %s\n", error.c_str());
            return 1;
        }
        return allWell ? 0 : 1;
    }

    static void removeLeftoversOf(const fs::path &target) {
        const std::string name = target.filename().string();
        OutputFile::removeLeftovers(target.parent_path(), [&](const std::string &n) { return n == name; });
    }

    const Filter &filter_;
    const CodePage &page_;
    const ExportOptions &o_;
    std::unordered_map<std::string, size_t> inputEntries_;   // an input's entry -> its place in o_.files
};

} // namespace

int runExport(const Filter &filter, const CodePage &page, const ExportOptions &options) {
    return Exporter(filter, page, options).run();
}

} // namespace fcdb::host

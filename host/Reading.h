// Between the filter and a writer: the text conversion, the table's columns,
// and what a reading has to tell the user.
#ifndef FCDB_HOST_READING_H
#define FCDB_HOST_READING_H

#include "fcdbhost/Batch.h"
#include "fcdbhost/CodePage.h"
#include "fcdbhost/Filter.h"
#include "fcdbhost/Input.h"
#include "fcdbhost/Jobs.h"
#include "fcdbhost/OutputFile.h"
#include "fcdbhost/Types.h"
#include "fcdbhost/Writers.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fcdb::host {

// The head of the table a database makes: its name (the stem of `source`),
// and each field's name converted by `page`, its key and its display width.
TableHead makeTableHead(const CodePage &page, const std::string &source, const std::string &formatName,
                        const std::vector<Field> &fields);

// A record's values converted by a code page. The values that convert to
// themselves (every value of raw text, and of ASCII) are handed on as they
// are; the others are converted into one text kept from record to record.
class ConvertedRecord {
public:
    // The values converted, valid while `values` are and until the next call.
    Values convert(const CodePage &page, Values values);

private:
    std::string text_;
    std::vector<std::pair<size_t, size_t>> converted_;   // a value's position, its end in text_
    std::vector<std::string_view> values_;
};

// Converts what the filter delivers with a code page and hands it on to a
// writer as one table; without a writer it only keeps the table's head.
//
// Typed columns take two readings of a database, as every value of a column
// is needed before its first one is written: first a sink without a writer
// that shows every value to `typer`, then one with the writer whose columns
// take the typer's types. With `progress`, it tells it every kProgressEvery
// records.
class ConvertingSink : public RecordSink {
public:
    static constexpr uint64_t kProgressEvery = 1024;
    ConvertingSink(const CodePage &page, const std::string &source, Writer *writer, ColumnTyper *typer = nullptr,
                   const Progress *progress = nullptr);

    bool fields(const std::string &formatName, const std::vector<Field> &fields) override;
    bool record(Values values) override;

    const TableHead &head() const { return head_; }
    // Columns of these types, found beforehand (in place of a typer's).
    void useTypes(std::vector<ColumnType> types) { types_ = std::move(types); }

private:
    const CodePage &page_;
    Writer *writer_;
    ColumnTyper *typer_;
    std::vector<ColumnType> types_;
    const Progress *progress_;
    uint64_t records_ = 0;
    TableHead head_;
    ConvertedRecord converted_;
};

// What a reading has to warn about, without the file's name: a file too
// large for the format, values at the filter's limit.
std::vector<std::string> readingWarnings(const ReadResult &result, const TableHead &head);

// Adds the warnings and the failure a reading of `file` leads to: a file
// too large for the format, values at the filter's limit, a refusal, a
// system error, a writer's error (named by `output`, the writer's file or
// "standard output"). True when the file was read completely.
bool reportReading(FileReport &report, const std::string &file, const ReadResult &result, const TableHead &head,
                   const Writer *writer, const std::string &output);

// What a failed write says: the output it was writing to, and why.
std::string cannotWrite(const std::string &output, const std::string &why);

// Why `target` is not written: it is the entry of the input `input`.
std::string overwritesInput(const std::filesystem::path &target, const std::string &input);

// One output file in one format, written under a temporary name and renamed
// into place when finished: a text writer over the file (with a UTF-8
// byte-order mark first when `bom`), or a writer of a file of its own
// (SQLite, XLSX) in it.
class ExportFile {
public:
    // Null, with the failure added to `report` (under `input`'s name or the
    // target's), when the file cannot be made.
    static std::unique_ptr<ExportFile> create(const std::filesystem::path &target, Format format, bool utf8,
                                              bool bom, FileReport &report, const std::string &input);
    ~ExportFile();
    Writer &writer() { return *writer_; }
    // Commits a file of its own (SQLite, XLSX) and renames the file into
    // place, replacing an existing target only when `replace`. False, with
    // the failure added to `report` under `input`'s name, when it could not.
    bool finish(bool replace, FileReport &report, const std::string &input);

private:
    ExportFile() = default;
    std::filesystem::path target_;
    std::unique_ptr<OutputFile> out_;
    std::unique_ptr<Writer> writer_;
    FileWriter *ownFile_ = nullptr;   // writer_, when the format writes a file of its own
};

// The same for an input: a salvage's summary and warnings first (or why
// nothing could be salvaged), then what reportReading says of the reading.
bool reportReading(FileReport &report, const std::string &file, const InputReading &reading, const TableHead &head,
                   const Writer *writer, const std::string &output = {});

} // namespace fcdb::host

#endif

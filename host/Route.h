// The route from a file to an output, in the steps every job and the
// held-open Database share: the table's head, the code page conversion on
// the way to a writer, what an opening and a reading have to tell, and the
// output file in one format.
#ifndef FCDB_HOST_ROUTE_H
#define FCDB_HOST_ROUTE_H

#include "fcdbhost/Batch.h"
#include "fcdbhost/CodePage.h"
#include "fcdbhost/Filter.h"
#include "fcdbhost/Input.h"
#include "fcdbhost/Jobs.h"
#include "fcdbhost/OutputFile.h"
#include "fcdbhost/Types.h"
#include "fcdbhost/Writers.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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

// Which of a database's columns and records go to the writer, and the name
// its table takes: the one place every format gets them from.
struct RecordShape {
    std::vector<std::string> columns;   // by key, name or 1-based number, in this order; empty: all
    uint64_t skip = 0;                  // records passed over first
    std::optional<uint64_t> limit;      // at most this many after them
    std::string table;                  // empty: the name of the file
};

// Told every ConvertingSink::kProgressEvery records, and at the end of the
// reading (ConvertingSink::ended): the records so far.
using RecordProgress = std::function<void(uint64_t records)>;

// Converts what the filter delivers with a code page and hands it on to a
// writer as one table; without a writer it only keeps the table's head.
//
// Typed columns take two readings of a database, as every value of a column
// is needed before its first one is written: first a sink without a writer
// that shows every value to `typer`, then one with the writer whose columns
// take the typer's types.
class ConvertingSink : public RecordSink {
public:
    static constexpr uint64_t kProgressEvery = 1024;
    ConvertingSink(const CodePage &page, const std::string &source, Writer *writer, ColumnTyper *typer = nullptr,
                   RecordProgress progress = {});

    bool fields(const std::string &formatName, const std::vector<Field> &fields) override;
    bool record(Values values) override;

    // The database's head: every field, in its order.
    const TableHead &head() const { return head_; }
    // The reading is over: the records read, unless the last report said so.
    void ended() {
        if (progress_ && records_ % kProgressEvery != 0) progress_(records_);
    }
    // Columns of these types, found beforehand (in place of a typer's): one
    // per field of the database, whatever columns the shape chooses.
    void useTypes(std::vector<ColumnType> types) { fieldTypes_ = std::move(types); }
    // Only these columns and records go on, to the typer and the writer.
    void shape(RecordShape shape) { shape_ = std::move(shape); }
    // Why the shape could not be taken (a column the database does not
    // have): the reading stopped at the fields. Empty when it was.
    const std::string &shapeProblem() const { return shapeProblem_; }

private:
    bool chooseColumns();
    Values chosen(Values values);

    const CodePage &page_;
    Writer *writer_;
    ColumnTyper *typer_;
    std::vector<ColumnType> types_;
    std::vector<ColumnType> fieldTypes_;  // useTypes(): per field of the database
    RecordProgress progress_;
    uint64_t records_ = 0;
    TableHead head_;
    TableHead written_;                  // the head the writer gets
    ConvertedRecord converted_;
    RecordShape shape_;
    std::vector<size_t> chosen_;         // the fields written, in order; empty: all
    std::vector<std::string_view> values_;
    std::string shapeProblem_;
    uint64_t seen_ = 0;                  // records delivered so far
};

struct Warning {
    EventCode code;
    std::string text;
    Event::Values values;
};

// What a reading has to warn about: a file too large for the format, values
// at the filter's limit.
std::vector<Warning> readingWarnings(const ReadResult &result, const TableHead &head);

// Adds what the opening of an input and its reading tell: a salvage's
// summary and warnings first (or why nothing could be salvaged), then a
// file too large for the format, values at the filter's limit, a refusal, a
// system error, a writer's error (named by `output`, the writer's file or
// "standard output"). True when the input was read completely.
bool reportOpened(FileEvents &events, const OpenedInput &opened, const TableHead &head, const Writer *writer,
                  const std::string &output = {});

// What a failed write says: the output it was writing to, and why.
std::string writeFailure(const std::string &output, const std::string &why);

// One output file in one format, written under a temporary name and renamed
// into place when finished: a text writer over the file (with a UTF-8
// byte-order mark first when `bom`), or a writer of a file of its own
// (SQLite, XLSX) in it. Its failures are added to `events`, under the
// input's name.
class ExportFile {
public:
    struct Options {
        Format format = Format::Csv;
        bool utf8 = true;
        bool bom = false;
        bool replace = false;                        // an existing target may be replaced
        const std::vector<OutputFile::Entry> *inputs = nullptr;   // never to be replaced,
        const std::vector<std::string> *inputNames = nullptr;     // and their names
        const WriterOptions *writing = nullptr;                   // beyond utf8 and bom; none: the defaults
    };
    // Null, with the failure added, when the file cannot be made.
    static std::unique_ptr<ExportFile> create(const std::filesystem::path &target, const Options &options,
                                              FileEvents &events);
    ~ExportFile();
    Writer &writer() { return *writer_; }
    // Commits a file of its own (SQLite, XLSX) and renames the file into
    // place. False, with the failure added, when it could not.
    bool finish(FileEvents &events);

private:
    ExportFile() = default;
    std::filesystem::path target_;
    bool replace_ = false;
    std::unique_ptr<OutputFile> out_;
    std::unique_ptr<Writer> writer_;
    FileWriter *ownFile_ = nullptr;   // writer_, when the format writes a file of its own
};

// A job's first step: the request checked and settled, and its code page.
// Empty, with `result` a BadRequest, when it cannot be run.
std::optional<CodePage> startJob(Request &request, JobResult &result);

// An event of the whole job, not of one input: the problem an output had.
Event jobEvent(EventKind kind, const OutputFile::Problem &problem);

// Adds the failure that OutputFile's `problem` is, under `events`' input.
void reportOutputProblem(FileEvents &events, const OutputFile::Problem &problem);

} // namespace fcdb::host

#endif

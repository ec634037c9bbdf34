// Between the filter and a writer: the text conversion, the table's columns,
// and what a reading has to tell the user.
#ifndef FCDB_HOST_READING_H
#define FCDB_HOST_READING_H

#include "fcdbhost/Batch.h"
#include "fcdbhost/CodePage.h"
#include "fcdbhost/Filter.h"
#include "fcdbhost/Input.h"
#include "fcdbhost/Jobs.h"
#include "fcdbhost/Types.h"
#include "fcdbhost/Writers.h"

#include <string>

namespace fcdb::host {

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
    bool record(const std::vector<std::string> &values) override;

    const TableHead &head() const { return head_; }

private:
    const CodePage &page_;
    Writer *writer_;
    ColumnTyper *typer_;
    const Progress *progress_;
    uint64_t records_ = 0;
    TableHead head_;
    std::vector<std::string> row_;
};

// Adds the warnings and the failure a reading of `file` leads to: a file
// too large for the format, values at the filter's limit, a refusal, a
// system error, a writer's error. True when the file was read completely.
bool reportReading(FileReport &report, const std::string &file, const ReadResult &result, const TableHead &head,
                   const Writer *writer);

// The same for an input: a salvage's summary and warnings first (or why
// nothing could be salvaged), then what reportReading says of the reading.
bool reportReading(FileReport &report, const std::string &file, const InputReading &reading, const TableHead &head,
                   const Writer *writer);

} // namespace fcdb::host

#endif

// Between the filter and a writer: the text conversion, the table's columns,
// and what a reading has to tell the user.
#ifndef FCDB_HOST_READING_H
#define FCDB_HOST_READING_H

#include "fcdbhost/Batch.h"
#include "fcdbhost/CodePage.h"
#include "fcdbhost/Filter.h"
#include "fcdbhost/Jobs.h"
#include "fcdbhost/Salvage.h"
#include "fcdbhost/Writers.h"

#include <optional>
#include <string>

namespace fcdb::host {

// Converts what the filter delivers with a code page and hands it on to a
// writer as one table; without a writer it only keeps the table's head.
class ConvertingSink : public RecordSink {
public:
    ConvertingSink(const CodePage &page, const std::string &source, Writer *writer);

    bool fields(const std::string &formatName, const std::vector<Field> &fields) override;
    bool record(const std::vector<std::string> &values) override;

    const TableHead &head() const { return head_; }

private:
    const CodePage &page_;
    Writer *writer_;
    TableHead head_;
    std::vector<std::string> row_;
};

// Adds the warnings and the failure a reading of `file` leads to: a file
// too large for the format, values at the filter's limit, a refusal, a
// system error, a writer's error. True when the file was read completely.
bool reportReading(FileReport &report, const std::string &file, const ReadResult &result, const TableHead &head,
                   const Writer *writer);

// One input read for a job: the file as it is, or the image salvage makes of
// it when the options ask for one; with what the report tells of the file.
struct InputReading {
    ReadResult result;
    std::optional<SalvageReport> salvaged;   // an image was made (with records or not)
    bool loaded = false;                     // read into memory: size, digest and layout are known
    uint64_t size = 0;
    std::string sha256;
    int layout = 0;                          // 2 or 3; 0: not a database
    uint32_t recordsInHeader = 0;
};
InputReading readInput(const Filter &filter, const std::string &file, RecordSink &sink, const SalvageOptions &options);

// The same for an input: a salvage's summary and warnings first (or why
// nothing could be salvaged), then what reportReading says of the reading.
bool reportReading(FileReport &report, const std::string &file, const InputReading &reading, const TableHead &head,
                   const Writer *writer);

} // namespace fcdb::host

#endif

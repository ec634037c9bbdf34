// Between the filter and a writer: the text conversion, the table's columns,
// and what a reading has to tell the user.
#ifndef FCDB_HOST_READING_H
#define FCDB_HOST_READING_H

#include "fcdbhost/Batch.h"
#include "fcdbhost/CodePage.h"
#include "fcdbhost/Filter.h"
#include "fcdbhost/Writers.h"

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
// system error, a writer's error (named by `output`, the writer's file or
// "standard output"). True when the file was read completely.
bool reportReading(FileReport &report, const std::string &file, const ReadResult &result, const TableHead &head,
                   const Writer *writer, const std::string &output);

// What a failed write says: the output it was writing to, and why.
std::string cannotWrite(const std::string &output, const std::string &why);

} // namespace fcdb::host

#endif

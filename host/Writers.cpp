// The writers by format; each writer is in its own file under writers/.
#include "fcdbhost/Writers.h"

#include "writers/LineWriter.h"
#include "writers/SqliteWriter.h"

namespace fcdb::host {

std::vector<std::string_view> keysOf(const TableHead &head) {
    std::vector<std::string_view> keys;
    for (const Column &c : head.columns) keys.push_back(c.key);
    return keys;
}

std::unique_ptr<Writer> makeTextWriter(Format format, std::FILE *out, const WriterOptions &options) {
    switch (format) {
    case Format::Csv:
    case Format::Tsv: return makeDelimitedWriter(format, out, options);
    case Format::Jsonl: return makeJsonlWriter(out);
    case Format::Table: return makeTableWriter(out, options);
    case Format::Sql: return makeSqlWriter(out);
    case Format::Sqlite:
    case Format::Xlsx: break;
    }
    return nullptr;
}

std::unique_ptr<FileWriter> openFileWriter(Format format, const std::filesystem::path &file, std::string &error,
                                           const WriterOptions &options) {
    if (format == Format::Sqlite) return openSqliteWriter(file, error, options);
    if (format == Format::Xlsx) return openXlsxWriter(file, error);
    error = std::string(formatInfo(format).name) + " is not written to a file of its own";
    return nullptr;
}

} // namespace fcdb::host

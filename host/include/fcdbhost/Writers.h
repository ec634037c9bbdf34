// The export formats. A Writer receives one table at a time (a database's
// columns, then its rows of UTF-8 or raw text) and writes it out. Writers do
// not throw: a failed write makes the next call answer false, and error()
// tells why.
#ifndef FCDB_HOST_WRITERS_H
#define FCDB_HOST_WRITERS_H

#include "fcdbhost/Columns.h"
#include "fcdbhost/Registry.h"
#include "fcdbhost/Types.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fcdb::host {

// One database's worth of output.
struct TableHead {
    std::string name;     // the database's file name without its extension
    std::string source;   // the file as the user named it
    std::string formatName;
    std::vector<Column> columns;
};

class Writer {
public:
    virtual ~Writer() = default;
    virtual bool begin(const TableHead &head) = 0;
    // One value per column.
    virtual bool row(Values values) = 0;
    // The table is complete.
    virtual bool end() = 0;
    const std::string &error() const { return error_; }

protected:
    std::string error_;
};

// How a writer writes, beyond its format.
struct WriterOptions {
    bool utf8 = true;              // the text is UTF-8 (else raw bytes, one character each), for the table's widths
    bool bom = false;              // start with a UTF-8 byte-order mark
    char delimiter = ',';          // CSV's separator
    bool header = true;            // the header row (CSV, TSV, the table)
    bool guardFormulas = false;    // CSV for spreadsheets: a value a spreadsheet would take for a formula
                                   // (=, +, -, @, tab or CR first; not a number) written after a quote mark
    std::optional<uint32_t> width; // the table's columns this wide (or their key's width); unset: the field's
    bool cut = true;               // the table cuts values wider than a column (false: columns as wide as
                                   // their widest value, the rows held until the end)
    bool append = false;           // SQLite: add to the file as it is, in place, in one transaction
    bool replaceTables = false;    // SQLite with append: a table of the same name already there is replaced
};

// A text format over an open stream (not closed by the writer). Typed
// columns are written as their plain values (TypedValue::plain).
std::unique_ptr<Writer> makeTextWriter(Format format, std::FILE *out, const WriterOptions &options);
inline std::unique_ptr<Writer> makeTextWriter(Format format, std::FILE *out, bool utf8, bool bom = false) {
    WriterOptions o;
    o.utf8 = utf8;
    o.bom = bom;
    return makeTextWriter(format, out, o);
}

// A format with a file of its own, which takes one table per database.
class FileWriter : public Writer {
public:
    // Takes back what it can of the table since begin(), and the error that
    // stopped it: the database will not be in the file. Read error() first.
    virtual void discardTable() = 0;
    // Finishes and closes the file.
    virtual bool commit() = 0;
};
// The writer of an ownFile format, writing `file`; null and `error` set when
// it cannot.
std::unique_ptr<FileWriter> openFileWriter(Format format, const std::filesystem::path &file, std::string &error,
                                           const WriterOptions &options = {});

// An XLSX workbook: one sheet per database, named after its file (made
// unique, at most 31 characters, without the characters sheet names cannot
// hold); a bold header row that stays in view; columns as wide as the
// fields; typed cells (numbers with their number format, dates, booleans),
// and text as text, never a formula. A sheet cannot be taken back: a
// database must have been read once completely before begin().
std::unique_ptr<FileWriter> openXlsxWriter(const std::filesystem::path &file, std::string &error);

// A SQLite database file: one table per database written into it, named
// after its file, with columns named by the column keys and declared by
// their types, and the tables fcdb_fields and fcdb_tables
// (writers/SqliteWriter.h).
// With `options.append`, the file's own tables stay and the new ones are
// added to them (and to its fcdb_fields and fcdb_tables), all in one
// transaction with a journal on disk: a failure leaves the file as it was.
std::unique_ptr<FileWriter> openSqliteWriter(const std::filesystem::path &file, std::string &error,
                                             const WriterOptions &options = {});

// SQL text that makes what the SQLite writer makes of a table, for a
// database of SQLite's own (`sqlite3 new.db < out.sql`): in one transaction,
// fcdb_fields and fcdb_tables, the table, its rows, their rows in those.
std::unique_ptr<Writer> makeSqlWriter(std::FILE *out);

} // namespace fcdb::host

#endif

// The export formats. A Writer receives one table at a time (a database's
// columns, then its rows of UTF-8 or raw text) and writes it out. Writers do
// not throw: a failed write makes the next call answer false, and error()
// tells why.
#ifndef FCDB_HOST_WRITERS_H
#define FCDB_HOST_WRITERS_H

#include "fcdbhost/Columns.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace fcdb::host {

enum class Format { Csv, Tsv, Jsonl, Sqlite, Table };

struct FormatInfo {
    Format format;
    const char *name;        // as -f takes it
    const char *extension;   // of the files it writes, without the dot
    bool needsUtf8;          // cannot hold raw bytes of a code page
};
const std::vector<FormatInfo> &formats();
const FormatInfo &formatInfo(Format f);
std::optional<Format> formatNamed(const std::string &name);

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
    virtual bool row(const std::vector<std::string> &values) = 0;
    // The table is complete.
    virtual bool end() = 0;
    const std::string &error() const { return error_; }

protected:
    std::string error_;
};

// A text format over an open stream (not closed by the writer). `utf8` says
// whether the text is UTF-8 (else raw bytes, one character each), for the
// table's column widths.
std::unique_ptr<Writer> makeTextWriter(Format format, std::FILE *out, bool utf8);

// A SQLite database file: one table per database written into it, named
// after its file, with TEXT columns named by the column keys, and the tables
// fcdb_fields (position, name, column and display width of every field) and
// fcdb_tables (source file, format and number of records of every table).
// Everything goes in as one transaction, committed by commit().
class SqliteWriter : public Writer {
public:
    static std::unique_ptr<SqliteWriter> open(const std::filesystem::path &file, std::string &error);
    ~SqliteWriter() override;
    SqliteWriter(const SqliteWriter &) = delete;
    SqliteWriter &operator=(const SqliteWriter &) = delete;

    bool begin(const TableHead &head) override;
    bool row(const std::vector<std::string> &values) override;
    bool end() override;
    // Takes back everything since begin(), and the error that stopped it:
    // the database will not be in the file. Read error() first.
    void discardTable();
    // Commits and closes the file.
    bool commit();

private:
    SqliteWriter() = default;
    bool fail(const std::string &what);
    bool exec(const std::string &sql);
    template <typename... Args>
    bool run(const std::string &sql, const Args &...args);

    sqlite3 *db_ = nullptr;
    sqlite3_stmt *insert_ = nullptr;
    std::unordered_set<std::string> tableNames_;   // lower case
    std::string table_;                            // the table being written
    TableHead head_;
    int64_t rows_ = 0;
    bool inTable_ = false;
};

} // namespace fcdb::host

#endif

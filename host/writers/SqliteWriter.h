// The SQLite writer's own declarations.
#ifndef FCDB_HOST_WRITERS_SQLITEWRITER_H
#define FCDB_HOST_WRITERS_SQLITEWRITER_H

#include "fcdbhost/Writers.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace fcdb::host {

class Buffer;

// A SQLite database file: one table per database written into it, named
// after its file, with columns named by the column keys and declared by
// their types (TEXT; INTEGER or REAL for numbers; TEXT for ISO dates;
// INTEGER 0 or 1 for yes/no), and the tables fcdb_fields (position, name,
// column, display width, type and its rule of every field, and the type
// declared for it in the form) and fcdb_tables
// (source file, format and number of records of every table). Everything
// goes in as one transaction, committed by commit(). Rows go in a batch at a
// time, through one INSERT of many rows.
class SqliteWriter : public FileWriter {
public:
    static std::unique_ptr<SqliteWriter> open(const std::filesystem::path &file, std::string &error,
                                              const WriterOptions &options = {});
    ~SqliteWriter() override;
    SqliteWriter(const SqliteWriter &) = delete;
    SqliteWriter &operator=(const SqliteWriter &) = delete;

    bool begin(const TableHead &head) override;
    bool row(Values values) override;
    bool end() override;
    void discardTable() override;
    bool commit() override;

private:
    SqliteWriter();
    bool fail(const std::string &what);
    bool exec(const std::string &sql);
    bool run(const std::string &sql, const std::vector<std::variant<std::monostate, int64_t, std::string>> &values);
    bool openForAppend();
    bool insertHeld(sqlite3_stmt *insert, size_t first, size_t rows);
    void dropStatements();

    sqlite3 *db_ = nullptr;
    sqlite3_stmt *insert_ = nullptr;               // one row
    sqlite3_stmt *insertBatch_ = nullptr;          // batchRows_ rows
    size_t batchRows_ = 1;
    std::unique_ptr<Buffer> held_;                 // the values of the rows not yet inserted, one after another,
    std::vector<size_t> heldEnds_;                 // and where each ends
    std::unordered_set<std::string> tableNames_;   // lower case
    std::unordered_set<std::string> fileTables_;   // the file's tables before (appending), lower case
    bool replaceTables_ = false;
    std::string table_;                            // the table being written
    TableHead head_;
    int64_t rows_ = 0;
    bool inTable_ = false;
};

} // namespace fcdb::host

#endif

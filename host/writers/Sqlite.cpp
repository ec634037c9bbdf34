// The SQLite format. Every name in the SQL is quoted as an identifier and
// every value goes in through a bound parameter, so no field name or value
// can change a statement.
#include "SqliteWriter.h"
#include "SqlText.h"

#include "fcdbhost/Platform.h"

#include "Bytes.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <variant>

namespace fcdb::host {
namespace {

// Rows that go in through one INSERT, at the most: a statement costs SQLite
// more than a row of a few values, and a few dozen rows make that small.
constexpr size_t kBatchRows = 32;

using sql::identifier;
using sql::kFieldsTable;
using sql::kTablesTable;

// Text is bound without a copy: each statement is stepped while the text it
// was given is alive. (Empty text is bound as such, never as NULL.) Not named
// bind: std::bind, found through a std::string argument, would be taken.
void bindParameter(sqlite3_stmt *stmt, int index, std::string_view text) {
    sqlite3_bind_text(stmt, index, text.empty() ? "" : text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}
void bindParameter(sqlite3_stmt *stmt, int index, int64_t number) { sqlite3_bind_int64(stmt, index, number); }
void bindParameter(sqlite3_stmt *stmt, int index, const sql::Value &value) {
    if (const auto *n = std::get_if<int64_t>(&value))
        bindParameter(stmt, index, *n);
    else if (const auto *s = std::get_if<std::string>(&value))
        bindParameter(stmt, index, std::string_view(*s));
    else
        sqlite3_bind_null(stmt, index);
}

// A value of a typed column: NULL when empty, else the type's own value.
void bindTyped(sqlite3_stmt *stmt, int index, const ColumnType &type, std::string_view text) {
    if (type.kind == ValueKind::Text) return bindParameter(stmt, index, text);
    const TypedValue v = typedValue(type, text);
    switch (v.kind) {
    case TypedValue::Kind::Empty: sqlite3_bind_null(stmt, index); break;
    case TypedValue::Kind::Text: bindParameter(stmt, index, text); break;
    case TypedValue::Kind::Integer: sqlite3_bind_int64(stmt, index, v.integer); break;
    case TypedValue::Kind::Real: sqlite3_bind_double(stmt, index, v.real); break;
    case TypedValue::Kind::Date:   // made here: copied
        sqlite3_bind_text(stmt, index, v.plain.data(), static_cast<int>(v.plain.size()), SQLITE_TRANSIENT);
        break;
    case TypedValue::Kind::Boolean: sqlite3_bind_int(stmt, index, v.boolean ? 1 : 0); break;
    }
}

} // namespace

SqliteWriter::SqliteWriter() : held_(std::make_unique<Buffer>()) {}

SqliteWriter::~SqliteWriter() {
    dropStatements();
    sqlite3_close(db_);   // a transaction still open is rolled back
}

void SqliteWriter::dropStatements() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(insertBatch_);
    insert_ = insertBatch_ = nullptr;
    held_->clear();
    heldEnds_.clear();
}

bool SqliteWriter::fail(const std::string &what) {
    if (error_.empty()) error_ = what + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
    return false;
}

bool SqliteWriter::exec(const std::string &sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK || fail("SQLite");
}

// One statement with text, integer and NULL parameters.
bool SqliteWriter::run(const std::string &sql, const std::vector<sql::Value> &values) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return fail("SQLite");
    int index = 0;
    for (const sql::Value &v : values) bindParameter(stmt, ++index, v);
    const bool done = sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_finalize(stmt);
    return done || fail("SQLite");
}

std::unique_ptr<SqliteWriter> SqliteWriter::open(const std::filesystem::path &file, std::string &error,
                                                 const WriterOptions &options) {
    // Without this every allocation of every connection takes one process-wide
    // lock, and files written at once wait for each other.
    static const bool configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)configured;
    std::unique_ptr<SqliteWriter> w(new SqliteWriter);
    w->replaceTables_ = options.replaceTables;
    const std::string name = utf8FromPath(file);   // SQLite takes UTF-8 names everywhere
    // Each connection is used by one thread only. A file added to must be there.
    const int flags = SQLITE_OPEN_READWRITE | (options.append ? 0 : SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
    bool ok = sqlite3_open_v2(name.c_str(), &w->db_, flags, nullptr) == SQLITE_OK || w->fail("cannot open");
    if (ok && !options.append)
        // A file that is renamed into place only when complete needs neither
        // a journal on disk nor a sync of its own, as the text formats.
        ok = w->exec("PRAGMA journal_mode=MEMORY") && w->exec("PRAGMA synchronous=OFF") && w->exec("BEGIN") &&
             w->exec(sql::createFieldsTable()) && w->exec(sql::createTablesTable());
    // A file added to in place keeps SQLite's journal on disk: whatever
    // stops the addition, the file is what it was.
    if (ok && options.append) ok = w->exec("BEGIN IMMEDIATE") && w->openForAppend();
    if (!ok) {
        error = w->error();
        return nullptr;
    }
    for (const std::string &own : sql::ownTables()) w->tableNames_.insert(own);
    return w;
}

// The tables the file has, and fcdb_fields and fcdb_tables where missing.
bool SqliteWriter::openForAppend() {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT name FROM sqlite_schema WHERE type IN ('table', 'view')", -1, &stmt,
                           nullptr) != SQLITE_OK)
        return fail("SQLite");
    int step;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW)
        fileTables_.insert(lowerAscii(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
    sqlite3_finalize(stmt);
    if (step != SQLITE_DONE) return fail("SQLite");
    tableNames_ = fileTables_;
    if (fileTables_.contains(kFieldsTable)) {
        // A file written before fcdb_fields had the declared types gets the column.
        const std::string probe = std::string("SELECT declared_type FROM ") + kFieldsTable;
        const bool has = sqlite3_prepare_v2(db_, probe.c_str(), -1, &stmt, nullptr) == SQLITE_OK;
        sqlite3_finalize(stmt);
        if (!has && !exec(sql::addDeclaredType())) return false;
    }
    return (fileTables_.contains(kFieldsTable) || exec(sql::createFieldsTable())) &&
           (fileTables_.contains(kTablesTable) || exec(sql::createTablesTable()));
}

bool SqliteWriter::begin(const TableHead &head) {
    if (!error_.empty()) return false;
    if (head.columns.empty()) {
        error_ = "the database has no fields, and a SQLite table needs at least one column";
        return false;
    }
    if (const int most = sqlite3_limit(db_, SQLITE_LIMIT_COLUMN, -1); head.columns.size() > static_cast<size_t>(most)) {
        error_ = "the database has " + std::to_string(head.columns.size()) + " fields, more than the " +
                 std::to_string(most) + " columns a SQLite table can have";
        return false;
    }
    // A table the file had before is kept, unless it is to be replaced (with
    // what described it).
    const std::string wanted = sql::tableNameFor(head.name);
    const bool there = fileTables_.contains(lowerAscii(wanted)) && !sql::ownTables().contains(lowerAscii(wanted));
    if (there && !replaceTables_) {
        error_ = "it has a table named " + identifier(wanted) +
                 " already; give --replace-table to replace it, or --table NAME for another name";
        return false;
    }
    if (!exec("SAVEPOINT one_table")) return false;
    inTable_ = true;
    head_ = head;
    rows_ = 0;
    if (there) {
        if (!exec("DROP TABLE " + identifier(wanted)) ||
            !run(std::string("DELETE FROM ") + kFieldsTable + " WHERE table_name = ? COLLATE NOCASE", {wanted}) ||
            !run(std::string("DELETE FROM ") + kTablesTable + " WHERE table_name = ? COLLATE NOCASE", {wanted}))
            return false;
        fileTables_.erase(lowerAscii(wanted));
        tableNames_.erase(lowerAscii(wanted));
    }
    table_ = claimName(wanted, tableNames_);

    const std::string row = sql::parameters(head.columns.size());
    if (!exec(sql::createTable(table_, head))) return false;
    for (size_t i = 0; i < head.columns.size(); ++i) {
        const std::vector<sql::Value> field = sql::fieldRow(table_, head, i);
        if (!run(std::string("INSERT INTO ") + kFieldsTable + " VALUES " + sql::parameters(field.size()), field))
            return false;
    }
    // As many rows in a batch as the parameters of one statement allow.
    const auto parameters = static_cast<size_t>(sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
    batchRows_ = std::clamp<size_t>(parameters / head.columns.size(), 1, kBatchRows);
    std::string insert = sql::insertInto(table_) + row, batch = insert;
    for (size_t r = 1; r < batchRows_; ++r) batch += ", " + row;
    return (sqlite3_prepare_v2(db_, insert.c_str(), -1, &insert_, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db_, batch.c_str(), -1, &insertBatch_, nullptr) == SQLITE_OK) ||
           fail("SQLite");
}

// The text of a row stays until its batch goes in; a missing value is empty.
bool SqliteWriter::row(Values values) {
    if (!error_.empty() || insert_ == nullptr) return false;
    const size_t columns = head_.columns.size();
    for (size_t i = 0; i < columns; ++i) {
        held_->append(i < values.size() ? values[i] : "");
        heldEnds_.push_back(held_->size());
    }
    if (heldEnds_.size() < batchRows_ * columns) return true;
    const bool inserted = insertHeld(insertBatch_, 0, batchRows_);
    held_->clear();
    heldEnds_.clear();
    return inserted;
}

// Inserts `rows` of the rows held, from row `first` on, through `insert`,
// which takes that many. Every parameter is bound again: no text of an
// earlier row stays bound.
bool SqliteWriter::insertHeld(sqlite3_stmt *insert, size_t first, size_t rows) {
    const size_t columns = head_.columns.size();
    int parameter = 0;
    for (size_t v = first * columns; v < (first + rows) * columns; v += columns) {
        for (size_t i = 0; i < columns; ++i) {
            const size_t start = v + i == 0 ? 0 : heldEnds_[v + i - 1];
            bindTyped(insert, ++parameter, head_.columns[i].type,
                      std::string_view(held_->data() + start, heldEnds_[v + i] - start));
        }
    }
    const bool done = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
    if (!done) return fail("cannot insert a record");
    rows_ += static_cast<int64_t>(rows);
    return true;
}

bool SqliteWriter::end() {
    const size_t rest = head_.columns.empty() ? 0 : heldEnds_.size() / head_.columns.size();
    for (size_t r = 0; r < rest && error_.empty(); ++r) insertHeld(insert_, r, 1);
    dropStatements();
    if (!error_.empty()) return false;
    inTable_ = false;
    return run(std::string("INSERT INTO ") + kTablesTable + " VALUES " + sql::parameters(4),
               sql::tableRow(table_, head_, rows_)) &&
           exec("RELEASE one_table");
}

void SqliteWriter::discardTable() {
    dropStatements();
    if (!inTable_) return;
    inTable_ = false;
    // SQLite takes back the whole transaction by itself after some failures
    // (a full disk): then the table's failure is the file's, and stays.
    if (sqlite3_get_autocommit(db_) != 0) return;
    // The table's own failure goes with it; one in taking it back stays. Its
    // name stays taken, so later tables are named alike whichever failed.
    error_.clear();
    if (exec("ROLLBACK TO one_table")) exec("RELEASE one_table");
}

bool SqliteWriter::commit() {
    if (!error_.empty() || !exec("COMMIT")) return false;
    if (sqlite3_close(db_) != SQLITE_OK) return fail("cannot close the SQLite database");
    db_ = nullptr;
    return true;
}

std::unique_ptr<FileWriter> openSqliteWriter(const std::filesystem::path &file, std::string &error,
                                             const WriterOptions &options) {
    return SqliteWriter::open(file, error, options);
}

} // namespace fcdb::host

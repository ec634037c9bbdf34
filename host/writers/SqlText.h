// What the SQLite writer and the SQL text writer share: the names, the
// statements that make the tables, and the rows that describe them, so that
// `sqlite3 new.db < out.sql` makes what the SQLite writer makes.
#ifndef FCDB_HOST_WRITERS_SQLTEXT_H
#define FCDB_HOST_WRITERS_SQLTEXT_H

#include "fcdbhost/Writers.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace fcdb::host::sql {

inline constexpr const char *kFieldsTable = "fcdb_fields";
inline constexpr const char *kTablesTable = "fcdb_tables";

// `name` quoted as an identifier: in double quotes, a quote inside doubled.
std::string identifier(const std::string &name);
// A table name SQLite will take: names beginning with "sqlite_" are its own.
std::string tableNameFor(const std::string &wanted);
// The names of fcdb_fields and fcdb_tables, in lower case, as taken.
std::unordered_set<std::string> ownTables();
// The statements that make fcdb_fields, fcdb_tables and a database's table.
std::string createFieldsTable();
// The column of fcdb_fields that a file made before it was added lacks
// (each field's declared type, 'none' for the fields it already lists),
// and the statement that adds it.
inline constexpr const char *kDeclaredTypeColumn = "declared_type TEXT NOT NULL DEFAULT 'none'";
std::string addDeclaredType();
std::string createTablesTable();
std::string createTable(const std::string &table, const TableHead &head);

// A value of a row of fcdb_fields or fcdb_tables.
using Value = std::variant<std::monostate, int64_t, std::string>;
// Column `i`'s row in fcdb_fields, and the table's row in fcdb_tables.
std::vector<Value> fieldRow(const std::string &table, const TableHead &head, size_t i);
std::vector<Value> tableRow(const std::string &table, const TableHead &head, int64_t records);
// "INSERT INTO table VALUES " and `values` ? parameters in brackets.
std::string insertInto(const std::string &table);
std::string parameters(size_t values);

} // namespace fcdb::host::sql

#endif

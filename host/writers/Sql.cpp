// SQL text: the statements that make what the SQLite writer makes, for
// sqlite3 (or another database) to load; and what the two writers share.
#include "SqlText.h"

#include "LineWriter.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace fcdb::host {
namespace sql {
namespace {

const char *declaredType(const ColumnType &type) {
    switch (type.kind) {
    case ValueKind::Number: return type.decimals == 0 ? "INTEGER" : "REAL";
    case ValueKind::YesNo: return "INTEGER";
    case ValueKind::Date:
    case ValueKind::Text: break;
    }
    return "TEXT";
}

} // namespace

std::string identifier(const std::string &name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string tableNameFor(const std::string &wanted) {
    if (wanted.empty()) return "database";
    return lowerAscii(wanted.substr(0, 7)) == "sqlite_" ? "db_" + wanted : wanted;
}

std::unordered_set<std::string> ownTables() { return {kFieldsTable, kTablesTable}; }

std::string createFieldsTable() {
    return std::string("CREATE TABLE ") + kFieldsTable +
           " (table_name TEXT NOT NULL, position INTEGER NOT NULL, name TEXT NOT NULL,"
           " column_name TEXT NOT NULL, display_width INTEGER NOT NULL, type TEXT NOT NULL, rule TEXT NOT NULL,"
           " currency TEXT, decimals INTEGER, thousands INTEGER, " + kDeclaredTypeColumn +
           ", PRIMARY KEY (table_name, position))";
}

std::string addDeclaredType() {
    return std::string("ALTER TABLE ") + kFieldsTable + " ADD COLUMN " + kDeclaredTypeColumn;
}

std::string createTablesTable() {
    return std::string("CREATE TABLE ") + kTablesTable +
           " (table_name TEXT PRIMARY KEY, source TEXT NOT NULL, format TEXT NOT NULL, records INTEGER NOT NULL)";
}

std::string createTable(const std::string &table, const TableHead &head) {
    std::string create = "CREATE TABLE " + identifier(table) + " (";
    for (size_t i = 0; i < head.columns.size(); ++i)
        create += (i > 0 ? ", " : "") + identifier(head.columns[i].key) + " " + declaredType(head.columns[i].type);
    return create + ")";
}

std::vector<Value> fieldRow(const std::string &table, const TableHead &head, size_t i) {
    const Column &c = head.columns[i];
    const ColumnType &t = c.type;
    const bool number = t.kind == ValueKind::Number;
    const auto numberOnly = [&](int64_t n) { return number ? Value(n) : Value(); };
    return {table,
            static_cast<int64_t>(i + 1),
            c.name,
            c.key,
            static_cast<int64_t>(c.width),
            std::string(typeName(t.kind)),
            typeRule(t),
            number && !t.currency.empty() ? Value(t.currency) : Value(),
            numberOnly(t.decimals),
            numberOnly(t.thousands ? 1 : 0),
            std::string(format::declaredTypeName(c.declared))};
}

std::vector<Value> tableRow(const std::string &table, const TableHead &head, int64_t records) {
    return {table, head.source, head.formatName, records};
}

std::string insertInto(const std::string &table) { return "INSERT INTO " + identifier(table) + " VALUES "; }

std::string parameters(size_t values) {
    std::string row = "(";
    for (size_t i = 0; i < values; ++i) row += i > 0 ? ", ?" : "?";
    return row + ")";
}

} // namespace sql

namespace {

// One statement a line: BEGIN, the tables, the rows, COMMIT. A reading that
// fails leaves the text without its COMMIT, so that nothing of it is kept.
class SqlWriter : public LineWriter {
public:
    explicit SqlWriter(std::FILE *out) : LineWriter(out, false) {}

    bool begin(const TableHead &head) override {
        if (head.columns.empty()) {
            error_ = "the database has no fields, and a SQL table needs at least one column";
            return false;
        }
        head_ = head;
        rows_ = 0;
        taken_ = sql::ownTables();
        table_ = claimName(sql::tableNameFor(head.name), taken_);
        insert_ = sql::insertInto(table_);
        takeTypes(head);
        Buffer &line = text();
        line.append("BEGIN;\n" + sql::createFieldsTable() + ";\n" + sql::createTablesTable() + ";\n" +
                    sql::createTable(table_, head) + ";\n");
        for (size_t i = 0; i < head.columns.size(); ++i) appendRow(sql::kFieldsTable, sql::fieldRow(table_, head, i));
        return endLine();
    }
    bool row(Values values) override {
        Buffer &line = text();
        line.append(insert_);
        line.push('(');
        for (size_t i = 0; i < head_.columns.size(); ++i) {
            if (i > 0) line.append(", ");
            appendValue(line, typeOf(i), i < values.size() ? values[i] : std::string_view());
        }
        line.append(");\n");
        ++rows_;
        return endLine();
    }
    bool end() override {
        appendRow(sql::kTablesTable, sql::tableRow(table_, head_, rows_));
        text().append("COMMIT;\n");
        return endLine() && LineWriter::end();
    }

private:
    static void appendText(Buffer &line, std::string_view v) { appendInQuotes(line, v, '\''); }
    static void appendNumber(Buffer &line, int64_t number) {
        char digits[32];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, number);
        line.append(std::string_view(digits, ec == std::errc() ? static_cast<size_t>(end - digits) : 0));
    }
    // The shortest text that reads back as the same double (every library
    // has printf's; not every one has to_chars for floating point).
    static void appendNumber(Buffer &line, double number) {
        char digits[32];
        int n = 0;
        for (int precision = 1; precision <= 17; ++precision) {
            n = std::snprintf(digits, sizeof digits, "%.*g", precision, number);
            if (std::strtod(digits, nullptr) == number) break;
        }
        line.append(std::string_view(digits, n > 0 ? static_cast<size_t>(n) : 0));
    }
    // As the SQLite writer binds it: text as text, a typed value as its type's
    // value, an empty one of a typed column NULL.
    static void appendValue(Buffer &line, const ColumnType &type, std::string_view text) {
        if (type.kind == ValueKind::Text) return appendText(line, text);
        const TypedValue v = typedValue(type, text);
        switch (v.kind) {
        case TypedValue::Kind::Empty: line.append("NULL"); break;
        case TypedValue::Kind::Text: appendText(line, text); break;
        case TypedValue::Kind::Integer: appendNumber(line, v.integer); break;
        case TypedValue::Kind::Real: appendNumber(line, v.real); break;
        case TypedValue::Kind::Date: appendText(line, v.plain); break;
        case TypedValue::Kind::Boolean: line.push(v.boolean ? '1' : '0'); break;
        }
    }
    void appendRow(const char *table, const std::vector<sql::Value> &values) {
        Buffer &line = text();
        line.append("INSERT INTO " + std::string(table) + " VALUES (");
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0) line.append(", ");
            if (const auto *n = std::get_if<int64_t>(&values[i]))
                appendNumber(line, *n);
            else if (const auto *s = std::get_if<std::string>(&values[i]))
                appendText(line, *s);
            else
                line.append("NULL");
        }
        line.append(");\n");
    }

    TableHead head_;
    std::unordered_set<std::string> taken_;
    std::string table_, insert_;
    int64_t rows_ = 0;
};

} // namespace

std::unique_ptr<Writer> makeSqlWriter(std::FILE *out) { return std::make_unique<SqlWriter>(out); }

} // namespace fcdb::host

#include "ReadBack.h"

#include <sqlite3.h>

namespace fcdb::test {

ReadBack readCsv(std::string_view text) {
    ReadBack out;
    auto fail = [&](const std::string &what, size_t at) {
        if (out.error.empty()) out.error = what + " at byte " + std::to_string(at);
    };
    std::vector<std::string> row;
    std::string cell;
    bool quoted = false, wasQuoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"')
                cell += c;
            else if (i + 1 < text.size() && text[i + 1] == '"')
                cell += text[++i];
            else
                quoted = false;
        } else if (c == '"') {
            if (!cell.empty() || wasQuoted) fail("a quote inside an unquoted value", i);
            quoted = wasQuoted = true;
        } else if (c == ',') {
            row.push_back(std::move(cell));
            cell.clear();
            wasQuoted = false;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r') {
                if (i + 1 >= text.size() || text[i + 1] != '\n') fail("a lone CR", i);
                ++i;
            }
            row.push_back(std::move(cell));
            out.rows.push_back(std::move(row));
            row.clear();
            cell.clear();
            wasQuoted = false;
        } else {
            if (wasQuoted) fail("text after a closing quote", i);
            cell += c;
        }
    }
    if (quoted) fail("an unclosed quote", text.size());
    if (!cell.empty() || !row.empty()) fail("the last line has no line end", text.size());
    return out;
}

ReadBack readDelimited(std::string_view text, char separator) {
    ReadBack out;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        std::vector<std::string> cells;
        size_t from = 0;
        for (size_t at; (at = line.find(separator, from)) != std::string_view::npos; from = at + 1)
            cells.emplace_back(line.substr(from, at - from));
        cells.emplace_back(line.substr(from));
        out.rows.push_back(std::move(cells));
        start = end + 1;
    }
    return out;
}

ReadBack readSqlite(const std::string &file, const std::string &sql) {
    ReadBack out;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        out.error = "cannot open " + file + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return out;
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        out.error = sql + ": " + sqlite3_errmsg(db);
    } else {
        int step;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
                row.emplace_back(t != nullptr ? std::string(t, sqlite3_column_bytes(stmt, i)) : "<null>");
            }
            out.rows.push_back(std::move(row));
        }
        if (step != SQLITE_DONE) out.error = sql + ": " + sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

} // namespace fcdb::test

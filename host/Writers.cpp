// The text formats: CSV, TSV, JSON Lines and the aligned table.
#include "fcdbhost/Writers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fcdb::host {

const std::vector<FormatInfo> &formats() {
    using enum TypesMode;
    static const std::vector<FormatInfo> f = {
        {Format::Csv, "csv", "csv", false, false, Text},       {Format::Tsv, "tsv", "tsv", false, false, Text},
        {Format::Jsonl, "jsonl", "jsonl", true, false, Text},  {Format::Sqlite, "sqlite", "sqlite", true, true, Auto},
        {Format::Table, "table", "txt", false, false, Text},   {Format::Xlsx, "xlsx", "xlsx", true, true, Auto},
    };
    return f;
}

const FormatInfo &formatInfo(Format format) {
    for (const FormatInfo &f : formats())
        if (f.format == format) return f;
    return formats().front();
}

std::optional<Format> formatNamed(const std::string &name) {
    for (const FormatInfo &f : formats())
        if (name == f.name) return f.format;
    return std::nullopt;
}

namespace {

// A writer of whole lines to a stream, which may start with a byte-order mark.
class LineWriter : public Writer {
public:
    LineWriter(std::FILE *out, bool bom) : out_(out), bom_(bom) {}
    bool end() override { return flush(); }

protected:
    bool put(const std::string &line) {
        if (!error_.empty()) return false;
        errno = 0;
        if (bom_ && std::fwrite("\xEF\xBB\xBF", 1, 3, out_) != 3) return failed();
        bom_ = false;
        if (std::fwrite(line.data(), 1, line.size(), out_) != line.size()) return failed();
        return true;
    }
    bool flush() {
        if (!error_.empty()) return false;
        errno = 0;
        return std::fflush(out_) == 0 || failed();
    }
    // The column types of the table begun, for row().
    void takeTypes(const TableHead &head) {
        types_.clear();
        for (const Column &c : head.columns) types_.push_back(c.type);
    }
    // A value as the text formats write it: a typed one as its plain value.
    const std::string &plain(size_t column, const std::string &value) {
        if (column >= types_.size() || types_[column].kind == ValueKind::Text) return value;
        TypedValue v = typedValue(types_[column], value);
        if (v.kind == TypedValue::Kind::Text) return value;
        scratch_ = std::move(v.plain);
        return scratch_;
    }
    std::vector<ColumnType> types_;

private:
    bool failed() {
        error_ = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }

    std::FILE *out_;
    bool bom_;
    std::string scratch_;
};

std::vector<std::string> keysOf(const TableHead &head) {
    std::vector<std::string> keys;
    for (const Column &c : head.columns) keys.push_back(c.key);
    return keys;
}

// A header row of the keys, then one line per record. CSV follows RFC 4180:
// CRLF line ends, a value in quotes when it holds a comma, a quote or a line
// end, a quote inside doubled. TSV is tab-separated without quoting: the
// filter's values hold no control characters.
class DelimitedWriter : public LineWriter {
public:
    enum Style { Csv, Tsv };
    DelimitedWriter(std::FILE *out, bool bom, Style style) : LineWriter(out, bom), style_(style) {}

    bool begin(const TableHead &head) override {
        types_.clear();
        if (!row(keysOf(head))) return false;
        takeTypes(head);
        return true;
    }
    bool row(const std::vector<std::string> &values) override {
        std::string &line = line_;   // kept from row to row, with its capacity
        line.clear();
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0) line += style_ == Csv ? ',' : '\t';
            if (style_ == Csv)
                appendQuoted(line, plain(i, values[i]));
            else
                line += plain(i, values[i]);
        }
        line += style_ == Csv ? "\r\n" : "\n";
        return put(line);
    }

private:
    static void appendQuoted(std::string &line, const std::string &v) {
        if (v.find_first_of(",\"\r\n") == std::string::npos) {
            line += v;
            return;
        }
        line += '"';
        for (char c : v) {
            if (c == '"') line += '"';
            line += c;
        }
        line += '"';
    }

    Style style_;
    std::string line_;
};

// One JSON object per record, keys in field order; in typed columns numbers
// and booleans as JSON's own, dates as ISO text, empty values as null. The
// object is written member by member: the keys are unique, and a JSON
// object of the library that keeps its keys in order finds each key by a
// linear search, which makes a record of many fields cost the square of
// their number.
class JsonlWriter : public LineWriter {
public:
    using LineWriter::LineWriter;
    bool begin(const TableHead &head) override {
        members_.clear();
        for (const std::string &key : keysOf(head)) members_.push_back(quoted(key) + ':');
        takeTypes(head);
        return true;
    }
    bool row(const std::vector<std::string> &values) override {
        std::string line = "{";
        for (size_t i = 0; i < values.size() && i < members_.size(); ++i) {
            line += (i > 0 ? "," : "") + members_[i];
            const TypedValue v = typedValue(types_[i], values[i]);
            switch (v.kind) {
            case TypedValue::Kind::Empty: line += "null"; break;
            case TypedValue::Kind::Text: line += quoted(values[i]); break;
            case TypedValue::Kind::Integer: line += std::to_string(v.integer); break;
            case TypedValue::Kind::Real: line += nlohmann::json(v.real).dump(); break;
            case TypedValue::Kind::Date: line += quoted(v.plain); break;
            case TypedValue::Kind::Boolean: line += v.boolean ? "true" : "false"; break;
            }
        }
        return put(line + "}\n");
    }

private:
    static std::string quoted(const std::string &text) {
        return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    std::vector<std::string> members_;   // "key": of each column
};

// An aligned table for people: each column as wide as its field's display
// width (a typed one at least as wide as its plain values: 10 for dates, 5
// for yes/no); a wider value (or name) is cut, its last character replaced
// by a marker.
class TableWriter : public LineWriter {
public:
    TableWriter(std::FILE *out, bool utf8, bool bom) : LineWriter(out, bom), utf8_(utf8) {}

    bool begin(const TableHead &head) override {
        widths_.clear();
        types_.clear();
        std::vector<std::string> keys;
        std::string rule;
        for (const Column &c : head.columns) {
            const uint32_t plainWidth = c.type.kind == ValueKind::Date ? 10 : c.type.kind == ValueKind::YesNo ? 5 : 1;
            widths_.push_back(std::max(c.width, plainWidth));
            keys.push_back(c.key);
            if (!rule.empty()) rule += "-+-";
            rule += std::string(widths_.back(), '-');
        }
        if (!row(keys) || !put(rule + '\n')) return false;
        takeTypes(head);
        return true;
    }
    bool row(const std::vector<std::string> &values) override {
        std::string line;
        for (size_t i = 0; i < values.size() && i < widths_.size(); ++i) {
            if (i > 0) line += " | ";
            appendCell(line, plain(i, values[i]), widths_[i]);
        }
        line.erase(line.find_last_not_of(' ') + 1);
        line += '\n';
        return put(line);
    }

private:
    // Characters in `s`: UTF-8 continuation bytes do not start one.
    size_t length(const std::string &s) const { return utf8_ ? characterCount(s) : s.size(); }
    // Byte position where character number `chars` starts.
    size_t byteOf(const std::string &s, size_t chars) const {
        if (!utf8_) return chars;
        size_t seen = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
            if (seen++ == chars) return i;
        }
        return s.size();
    }
    void appendCell(std::string &line, const std::string &v, size_t width) const {
        const size_t n = length(v);
        if (n <= width) {
            line += v;
            line.append(width - n, ' ');
        } else {
            line.append(v, 0, byteOf(v, width - 1));
            line += utf8_ ? "\xE2\x80\xA6" : "~";   // U+2026 HORIZONTAL ELLIPSIS
        }
    }

    bool utf8_;
    std::vector<size_t> widths_;
};

} // namespace

std::unique_ptr<Writer> makeTextWriter(Format format, std::FILE *out, bool utf8, bool bom) {
    switch (format) {
    case Format::Csv: return std::make_unique<DelimitedWriter>(out, bom, DelimitedWriter::Csv);
    case Format::Tsv: return std::make_unique<DelimitedWriter>(out, bom, DelimitedWriter::Tsv);
    case Format::Jsonl: return std::make_unique<JsonlWriter>(out, bom);
    case Format::Table: return std::make_unique<TableWriter>(out, utf8, bom);
    case Format::Sqlite:
    case Format::Xlsx: break;
    }
    return nullptr;
}

std::unique_ptr<FileWriter> openFileWriter(Format format, const std::filesystem::path &file, std::string &error) {
    if (format == Format::Sqlite) return SqliteWriter::open(file, error);
    if (format == Format::Xlsx) return openXlsxWriter(file, error);
    error = std::string(formatInfo(format).name) + " is not written to a file of its own";
    return nullptr;
}

} // namespace fcdb::host

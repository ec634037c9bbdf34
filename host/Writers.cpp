// The text formats: CSV, TSV, JSON Lines and the aligned table.
#include "fcdbhost/Writers.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

namespace fcdb::host {

const std::vector<FormatInfo> &formats() {
    static const std::vector<FormatInfo> f = {
        {Format::Csv, "csv", "csv", false},       {Format::Tsv, "tsv", "tsv", false},
        {Format::Jsonl, "jsonl", "jsonl", true},  {Format::Sqlite, "sqlite", "sqlite", true},
        {Format::Table, "table", "txt", false},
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

// A writer of whole lines to a stream.
class LineWriter : public Writer {
public:
    explicit LineWriter(std::FILE *out) : out_(out) {}
    bool end() override { return flush(); }

protected:
    bool put(const std::string &line) {
        if (!error_.empty()) return false;
        errno = 0;
        if (std::fwrite(line.data(), 1, line.size(), out_) != line.size()) {
            error_ = std::strerror(errno != 0 ? errno : EIO);
            return false;
        }
        return true;
    }
    bool flush() {
        if (!error_.empty()) return false;
        errno = 0;
        if (std::fflush(out_) != 0) {
            error_ = std::strerror(errno != 0 ? errno : EIO);
            return false;
        }
        return true;
    }

private:
    std::FILE *out_;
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
    DelimitedWriter(std::FILE *out, Style style) : LineWriter(out), style_(style) {}

    bool begin(const TableHead &head) override { return row(keysOf(head)); }
    bool row(const std::vector<std::string> &values) override {
        std::string line;
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0) line += style_ == Csv ? ',' : '\t';
            if (style_ == Csv)
                appendQuoted(line, values[i]);
            else
                line += values[i];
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
};

// One JSON object per record, keys in field order. The object is written
// member by member: the keys are unique, and a JSON object of the library
// that keeps its keys in order finds each key by a linear search, which
// makes a record of many fields cost the square of their number.
class JsonlWriter : public LineWriter {
public:
    using LineWriter::LineWriter;
    bool begin(const TableHead &head) override {
        members_.clear();
        for (const std::string &key : keysOf(head)) members_.push_back(quoted(key) + ':');
        return true;
    }
    bool row(const std::vector<std::string> &values) override {
        std::string line = "{";
        for (size_t i = 0; i < values.size() && i < members_.size(); ++i)
            line += (i > 0 ? "," : "") + members_[i] + quoted(values[i]);
        return put(line + "}\n");
    }

private:
    static std::string quoted(const std::string &text) {
        return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    std::vector<std::string> members_;   // "key": of each column
};

// An aligned table for people: each column as wide as its field's display
// width; a wider value (or name) is cut, its last character replaced by a
// marker.
class TableWriter : public LineWriter {
public:
    TableWriter(std::FILE *out, bool utf8) : LineWriter(out), utf8_(utf8) {}

    bool begin(const TableHead &head) override {
        widths_.clear();
        std::vector<std::string> keys;
        std::string rule;
        for (const Column &c : head.columns) {
            widths_.push_back(c.width > 0 ? c.width : 1);
            keys.push_back(c.key);
            if (!rule.empty()) rule += "-+-";
            rule += std::string(widths_.back(), '-');
        }
        return row(keys) && put(rule + '\n');
    }
    bool row(const std::vector<std::string> &values) override {
        std::string line;
        for (size_t i = 0; i < values.size() && i < widths_.size(); ++i) {
            if (i > 0) line += " | ";
            appendCell(line, values[i], widths_[i]);
        }
        line.erase(line.find_last_not_of(' ') + 1);
        line += '\n';
        return put(line);
    }

private:
    // Characters in `s`: UTF-8 continuation bytes do not start one.
    size_t length(const std::string &s) const {
        if (!utf8_) return s.size();
        size_t n = 0;
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    }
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

std::unique_ptr<Writer> makeTextWriter(Format format, std::FILE *out, bool utf8) {
    switch (format) {
    case Format::Csv: return std::make_unique<DelimitedWriter>(out, DelimitedWriter::Csv);
    case Format::Tsv: return std::make_unique<DelimitedWriter>(out, DelimitedWriter::Tsv);
    case Format::Jsonl: return std::make_unique<JsonlWriter>(out);
    case Format::Table: return std::make_unique<TableWriter>(out, utf8);
    case Format::Sqlite: break;
    }
    return nullptr;
}

} // namespace fcdb::host

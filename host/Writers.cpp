// The text formats: CSV, TSV, JSON Lines and the aligned table.
#include "fcdbhost/Writers.h"

#include "Bytes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fcdb::host {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The lines go to the stream in blocks of about this many bytes.
constexpr size_t kBlock = size_t{64} << 10;

// A writer of whole lines to a stream, which may start with a byte-order
// mark. Each line is made at the end of one buffer, which goes to the stream
// once it holds a block, at end(), and when the writer goes: the lines made
// before a reading fails are written all the same. The stream must outlive
// the writer.
class LineWriter : public Writer {
public:
    LineWriter(std::FILE *out, bool bom) : out_(out), bom_(bom) {}
    ~LineWriter() override { writeOut(); }
    bool end() override {
        if (!writeOut()) return false;
        errno = 0;
        return std::fflush(out_) == 0 || failed();
    }

protected:
    // The line being made goes at the end of text(); endLine() ends it.
    Buffer &text() { return buffer_; }
    bool endLine() {
        if (!error_.empty()) {
            buffer_.clear();
            return false;
        }
        if (bom_) {   // before the first line, which has not gone out yet
            bom_ = false;
            errno = 0;
            if (std::fwrite(kByteOrderMark.data(), 1, kByteOrderMark.size(), out_) != kByteOrderMark.size())
                return failed();
        }
        return buffer_.size() < kBlock || writeOut();
    }
    // The column types of the table begun, for row(); none when all are text.
    void takeTypes(const TableHead &head) {
        types_.clear();
        for (const Column &c : head.columns) types_.push_back(c.type);
        if (std::all_of(types_.begin(), types_.end(), [](const ColumnType &t) { return t.kind == ValueKind::Text; }))
            types_.clear();
    }
    const ColumnType &typeOf(size_t column) const {
        static const ColumnType text;
        return column < types_.size() ? types_[column] : text;
    }
    // A value as the text formats write it: a typed one as its plain value.
    std::string_view plain(size_t column, std::string_view value) {
        if (types_.empty()) return value;
        const ColumnType &type = typeOf(column);
        if (type.kind == ValueKind::Text) return value;
        TypedValue v = typedValue(type, value);
        if (v.kind == TypedValue::Kind::Text) return value;
        scratch_ = std::move(v.plain);
        return scratch_;
    }
    std::vector<ColumnType> types_;

private:
    bool writeOut() {
        if (!error_.empty()) return false;
        errno = 0;
        const size_t size = buffer_.size();
        const bool written = size == 0 || std::fwrite(buffer_.data(), 1, size, out_) == size;
        buffer_.clear();
        return written || failed();
    }
    bool failed() {
        error_ = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }

    std::FILE *out_;
    bool bom_;
    Buffer buffer_;
    std::string scratch_;
};

// The keys of the table's columns, as values of a row.
std::vector<std::string_view> keysOf(const TableHead &head) {
    std::vector<std::string_view> keys;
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
    bool row(Values values) override {
        Buffer &line = text();
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0) line.push(style_ == Csv ? ',' : '\t');
            if (style_ == Csv)
                appendQuoted(line, plain(i, values[i]));
            else
                line.append(plain(i, values[i]));
        }
        line.append(style_ == Csv ? "\r\n" : "\n");
        return endLine();
    }

private:
    static void appendQuoted(Buffer &line, std::string_view v) {
        if (!bytes::anyOf<bytes::Fastest, ',', '"', '\r', '\n'>(v)) {
            line.append(v);
            return;
        }
        line.push('"');
        for (size_t quote; (quote = v.find('"')) != std::string_view::npos; v.remove_prefix(quote + 1)) {
            line.append(v.substr(0, quote + 1));
            line.push('"');
        }
        line.append(v);
        line.push('"');
    }

    Style style_;
};

// Whether `s` is well-formed UTF-8 (the Unicode standard's table 3-7: no
// overlong forms, no surrogates, nothing above U+10FFFF).
bool wellFormedUtf8(std::string_view s) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    for (size_t i = 0; i < s.size();) {
        const unsigned char lead = byte(i);
        size_t length = 1;
        unsigned char low = 0x80, high = 0xBF;   // where the second byte may lie
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : low;
            high = lead == 0xED ? 0x9F : high;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : low;
            high = lead == 0xF4 ? 0x8F : high;
        } else if (lead >= 0x80) {
            return false;
        }
        if (length > 1) {
            if (s.size() - i < length || byte(i + 1) < low || byte(i + 1) > high) return false;
            for (size_t k = 2; k < length; ++k)
                if ((byte(i + k) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

// A string as nlohmann::json writes it (UTF-8 as it is, control characters,
// quotes and backslashes escaped, invalid UTF-8 replaced): text that needs
// none of that by hand, the rest by the library.
void appendJson(Buffer &out, std::string_view s) {
    if (bytes::anyControlOr<bytes::Fastest, '"', '\\'>(s) || (bytes::anyAbove7F(s) && !wellFormedUtf8(s))) {
        out.append(nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        return;
    }
    out.push('"');
    out.append(s);
    out.push('"');
}

// One JSON object per record, keys in field order; in typed columns numbers
// and booleans as JSON's own, dates as ISO text, empty values as null. Each
// line is what nlohmann::ordered_json writes for the object (the keys are
// unique), made here member by member: the library's ordered object finds
// each key by a linear search, which makes a record of many fields cost the
// square of their number.
class JsonlWriter : public LineWriter {
public:
    using LineWriter::LineWriter;
    bool begin(const TableHead &head) override {
        members_.clear();
        for (const Column &c : head.columns) {
            Buffer member;
            appendJson(member, c.key);
            member.push(':');
            members_.emplace_back(member.view());
        }
        takeTypes(head);
        return true;
    }
    bool row(Values values) override {
        Buffer &line = text();
        line.push('{');
        for (size_t i = 0; i < values.size() && i < members_.size(); ++i) {
            if (i > 0) line.push(',');
            line.append(members_[i]);
            if (typeOf(i).kind == ValueKind::Text) {   // every value text, an empty one too
                appendJson(line, values[i]);
                continue;
            }
            const TypedValue v = typedValue(typeOf(i), values[i]);
            switch (v.kind) {
            case TypedValue::Kind::Empty: line.append("null"); break;
            case TypedValue::Kind::Text: appendJson(line, values[i]); break;
            case TypedValue::Kind::Integer: line.append(std::to_string(v.integer)); break;
            case TypedValue::Kind::Real: line.append(nlohmann::json(v.real).dump()); break;
            case TypedValue::Kind::Date: appendJson(line, v.plain); break;
            case TypedValue::Kind::Boolean: line.append(v.boolean ? "true" : "false"); break;
            }
        }
        line.append("}\n");
        return endLine();
    }

private:
    std::vector<std::string> members_;   // per column: its key as JSON, and the colon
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
        std::string rule;
        for (const Column &c : head.columns) {
            const uint32_t plainWidth = c.type.kind == ValueKind::Date ? 10 : c.type.kind == ValueKind::YesNo ? 5 : 1;
            widths_.push_back(std::max(c.width, plainWidth));
            if (!rule.empty()) rule += "-+-";
            rule += std::string(widths_.back(), '-');
        }
        if (!row(keysOf(head))) return false;
        text().append(rule + '\n');
        if (!endLine()) return false;
        takeTypes(head);
        return true;
    }
    bool row(Values values) override {
        Buffer &line = text();
        const size_t start = line.size();
        for (size_t i = 0; i < values.size() && i < widths_.size(); ++i) {
            if (i > 0) line.append(" | ");
            appendCell(line, plain(i, values[i]), widths_[i]);
        }
        while (line.size() > start && line.view().back() == ' ') line.truncate(line.size() - 1);
        line.push('\n');
        return endLine();
    }

private:
    // Characters in `s`: UTF-8 continuation bytes do not start one.
    size_t length(std::string_view s) const { return utf8_ ? characterCount(s) : s.size(); }
    // Byte position where character number `chars` starts.
    size_t byteOf(std::string_view s, size_t chars) const {
        if (!utf8_) return chars;
        size_t seen = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
            if (seen++ == chars) return i;
        }
        return s.size();
    }
    void appendCell(Buffer &line, std::string_view v, size_t width) const {
        const size_t n = length(v);
        if (n <= width) {
            line.append(v);
            line.fill(width - n, ' ');
        } else {
            line.append(v.substr(0, byteOf(v, width - 1)));
            line.append(utf8_ ? "\xE2\x80\xA6" : "~");   // U+2026 HORIZONTAL ELLIPSIS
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

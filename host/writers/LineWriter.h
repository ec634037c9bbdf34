// What the text writers share: a writer of whole lines to a stream, and
// the keys of a table's columns as a row.
#ifndef FCDB_HOST_WRITERS_LINEWRITER_H
#define FCDB_HOST_WRITERS_LINEWRITER_H

#include "fcdbhost/Writers.h"

#include "Bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace fcdb::host {

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The lines go to the stream in blocks of about this many bytes.
inline constexpr size_t kBlock = size_t{64} << 10;

// A writer of whole lines to a stream, which may start with a byte-order
// mark. Each line is made at the end of one buffer, which goes to the stream
// once it holds a block, at end(), and when the writer goes: the lines made
// before a reading fails are written all the same. The stream must outlive
// the writer. The mark goes out with the first line, in the same block, so
// that a stream without a buffer of its own (OutputFile's, and fcdb's
// standard output while it exports) takes each block in one system call.
class LineWriter : public Writer {
public:
    LineWriter(std::FILE *out, bool bom) : out_(out), bom_(bom) {
        if (bom_) buffer_.append(kByteOrderMark);
    }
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
        bom_ = false;   // the mark, at the start of the buffer, now goes out with the first line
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
    // The buffer to the stream; a mark before any line has ended goes nowhere.
    bool writeOut() {
        if (!error_.empty()) return false;
        const size_t from = bom_ ? std::min(kByteOrderMark.size(), buffer_.size()) : 0;
        const size_t size = buffer_.size() - from;
        errno = 0;
        const bool written = size == 0 || std::fwrite(buffer_.data() + from, 1, size, out_) == size;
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

// `v` between two `quote` characters, each one inside doubled (CSV's
// values, SQL's strings).
inline void appendInQuotes(Buffer &line, std::string_view v, char quote) {
    line.push(quote);
    for (size_t at; (at = v.find(quote)) != std::string_view::npos; v.remove_prefix(at + 1)) {
        line.append(v.substr(0, at + 1));
        line.push(quote);
    }
    line.append(v);
    line.push(quote);
}

// The keys of the table's columns, as values of a row.
std::vector<std::string_view> keysOf(const TableHead &head);

// The text writers, each in its own file.
std::unique_ptr<Writer> makeDelimitedWriter(Format format, std::FILE *out, const WriterOptions &options);
std::unique_ptr<Writer> makeJsonlWriter(std::FILE *out);
std::unique_ptr<Writer> makeTableWriter(std::FILE *out, const WriterOptions &options);

} // namespace fcdb::host

#endif

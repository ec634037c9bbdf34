// The aligned text table.
#include "LineWriter.h"

namespace fcdb::host {
namespace {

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

std::unique_ptr<Writer> makeTableWriter(std::FILE *out, bool utf8, bool bom) {
    return std::make_unique<TableWriter>(out, utf8, bom);
}

} // namespace fcdb::host

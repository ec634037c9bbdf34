// The aligned text table.
#include "LineWriter.h"

namespace fcdb::host {
namespace {

// An aligned table for people: each column as wide as the wider of its key
// and its field's display width (or the width asked for; a typed one at
// least as wide as its plain values: 10 for dates, 5 for yes/no). The keys
// are never cut; a wider value is, its last character replaced by a marker.
// Without cutting, each column is as wide as its widest value (or its key),
// and the rows wait in memory until the table is complete.
class TableWriter : public LineWriter {
public:
    TableWriter(std::FILE *out, const WriterOptions &o)
        : LineWriter(out, o.bom), utf8_(o.utf8), header_(o.header), cut_(o.cut), width_(o.width) {}

    bool begin(const TableHead &head) override {
        widths_.clear();
        types_.clear();
        keys_.clear();
        for (const Column &c : head.columns) {
            const uint32_t plainWidth = c.type.kind == ValueKind::Date ? 10 : c.type.kind == ValueKind::YesNo ? 5 : 1;
            const size_t key = header_ ? length(c.key) : 0;
            widths_.push_back(std::max({static_cast<size_t>(width_.value_or(c.width)), size_t{plainWidth}, key}));
            if (!cut_) widths_.back() = std::max<size_t>(key, 1);
            keys_.push_back(c.key);
        }
        takeTypes(head);
        if (cut_) return writeHeader();
        held_.clear();
        heldEnds_.clear();
        return true;
    }
    bool row(Values values) override {
        if (!cut_) return hold(values);
        return writeRow(values);
    }
    bool end() override {
        if (!cut_) {
            if (!writeHeader()) return false;
            std::vector<std::string_view> row(widths_.size());
            for (size_t v = 0, start = 0; v < heldEnds_.size(); v += row.size()) {
                for (size_t i = 0; i < row.size(); ++i) {
                    row[i] = std::string_view(held_).substr(start, heldEnds_[v + i] - start);
                    start = heldEnds_[v + i];
                }
                if (!writeRow(row, false)) return false;
            }
            held_.clear();
            heldEnds_.clear();
        }
        return LineWriter::end();
    }

private:
    bool writeHeader() {
        if (!header_) return true;
        std::string rule;
        for (size_t w : widths_) rule += (rule.empty() ? "" : "-+-") + std::string(w, '-');
        if (!writeRow(std::vector<std::string_view>(keys_.begin(), keys_.end()), false)) return false;
        text().append(rule + '\n');
        return endLine();
    }
    // The values as the table shows them are held, and the columns widened to them.
    bool hold(Values values) {
        for (size_t i = 0; i < widths_.size(); ++i) {
            const std::string_view v = i < values.size() ? plain(i, values[i]) : std::string_view();
            widths_[i] = std::max(widths_[i], length(v));
            held_.append(v);
            heldEnds_.push_back(held_.size());
        }
        return true;
    }
    bool writeRow(Values values, bool typed = true) {
        Buffer &line = text();
        const size_t start = line.size();
        for (size_t i = 0; i < values.size() && i < widths_.size(); ++i) {
            if (i > 0) line.append(" | ");
            appendCell(line, typed ? plain(i, values[i]) : values[i], widths_[i]);
        }
        while (line.size() > start && line.view().back() == ' ') line.truncate(line.size() - 1);
        line.push('\n');
        return endLine();
    }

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
    bool header_;
    bool cut_;
    std::optional<uint32_t> width_;
    std::vector<size_t> widths_;
    std::vector<std::string> keys_;
    std::string held_;              // without cutting: the values of every row, one after another,
    std::vector<size_t> heldEnds_;  // and where each ends
};


} // namespace

std::unique_ptr<Writer> makeTableWriter(std::FILE *out, const WriterOptions &options) {
    return std::make_unique<TableWriter>(out, options);
}

} // namespace fcdb::host

// CSV and TSV.
#include "LineWriter.h"

namespace fcdb::host {
namespace {

// A header row of the keys (unless left out), then one line per record.
// CSV follows RFC 4180: CRLF line ends, a value in quotes when it holds the
// separator (a comma, or the one asked for), a quote or a line end, a quote
// inside doubled. TSV is tab-separated without quoting: the filter's values
// hold no control characters.
class DelimitedWriter : public LineWriter {
public:
    enum Style { Csv, Tsv };
    DelimitedWriter(std::FILE *out, const WriterOptions &o, Style style)
        : LineWriter(out, o.bom), style_(style), separator_(style == Csv ? o.delimiter : '\t'), header_(o.header),
          guard_(style == Csv && o.guardFormulas) {}

    bool begin(const TableHead &head) override {
        types_.clear();
        if (header_ && !row(keysOf(head))) return false;
        takeTypes(head);
        return true;
    }
    bool row(Values values) override {
        Buffer &line = text();
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0) line.push(separator_);
            if (guard_ && looksLikeFormula(plain(i, values[i])))
                appendInQuotes(line, "'" + std::string(plain(i, values[i])), '"');
            else if (style_ == Csv)
                appendQuoted(line, plain(i, values[i]));
            else
                line.append(plain(i, values[i]));
        }
        line.append(style_ == Csv ? "\r\n" : "\n");
        return endLine();
    }

private:
    // What a spreadsheet would run as a formula: a value that begins with
    // = + - @ (or a tab or CR) and is not a number as typed ("-3" stays).
    static bool looksLikeFormula(std::string_view v) {
        if (v.empty() || std::string_view("=+-@\t\r").find(v.front()) == std::string_view::npos) return false;
        return !parseNumber(v).has_value();
    }
    bool needsQuotes(std::string_view v) const {
        switch (separator_) {
        case ';': return bytes::anyOf<bytes::Fastest, ';', '"', '\r', '\n'>(v);
        case '|': return bytes::anyOf<bytes::Fastest, '|', '"', '\r', '\n'>(v);
        case ':': return bytes::anyOf<bytes::Fastest, ':', '"', '\r', '\n'>(v);
        case '\t': return bytes::anyOf<bytes::Fastest, '\t', '"', '\r', '\n'>(v);
        default: return bytes::anyOf<bytes::Fastest, ',', '"', '\r', '\n'>(v);
        }
    }
    void appendQuoted(Buffer &line, std::string_view v) const {
        if (needsQuotes(v))
            appendInQuotes(line, v, '"');
        else
            line.append(v);
    }

    Style style_;
    char separator_;
    bool header_;
    bool guard_;   // --excel: formula-looking values guarded
};


} // namespace

std::unique_ptr<Writer> makeDelimitedWriter(Format format, std::FILE *out, const WriterOptions &options) {
    return std::make_unique<DelimitedWriter>(out, options,
                                             format == Format::Tsv ? DelimitedWriter::Tsv : DelimitedWriter::Csv);
}

} // namespace fcdb::host

// CSV and TSV.
#include "LineWriter.h"

namespace fcdb::host {
namespace {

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


} // namespace

std::unique_ptr<Writer> makeDelimitedWriter(Format format, std::FILE *out, bool bom) {
    return std::make_unique<DelimitedWriter>(out, bom, format == Format::Tsv ? DelimitedWriter::Tsv : DelimitedWriter::Csv);
}

} // namespace fcdb::host

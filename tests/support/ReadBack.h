// Reading back what fcdb's writers wrote, for the command-line tests, the
// batch check and the host fuzzer: CSV (RFC 4180), lines split at a
// separator (TSV), and the rows of a SQLite query. Each answers the rows, or
// an error saying where the text breaks its format; none of them needs a
// test framework.
#ifndef FCDB_TEST_READBACK_H
#define FCDB_TEST_READBACK_H

#include <string>
#include <string_view>
#include <vector>

namespace fcdb::test {

using Rows = std::vector<std::vector<std::string>>;

struct ReadBack {
    Rows rows;
    std::string error;   // empty when the text keeps to its format
    bool ok() const { return error.empty(); }
};

// RFC 4180 records, CRLF or LF line ends; a value may be quoted, a quote
// inside doubled. A quote inside an unquoted value, text after a closing
// quote, a lone CR, an unclosed quote or a last line without a line end is
// an error.
ReadBack readCsv(std::string_view text);
// Lines (LF), each split at every `separator`; no quoting.
ReadBack readDelimited(std::string_view text, char separator);
// Every row `sql` gives on the SQLite file, values as text ("<null>" for
// NULL).
ReadBack readSqlite(const std::string &file, const std::string &sql);

} // namespace fcdb::test

#endif

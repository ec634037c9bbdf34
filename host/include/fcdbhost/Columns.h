// The columns of an exported table: each field's name in UTF-8 (or raw), its
// display width, a key that is unique within the table, for the formats
// that need one (CSV and TSV headers, JSON keys, SQLite columns, sheet
// headers), its type (text unless the export types its columns) and the
// type the user declared for the field in the program.
#ifndef FCDB_HOST_COLUMNS_H
#define FCDB_HOST_COLUMNS_H

#include "fcdbhost/Types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace fcdb::host {

struct Column {
    std::string name;   // as the database names the field; may be empty or repeated
    std::string key;    // unique within the table, never empty
    uint32_t width = 0; // display width in characters
    ColumnType type;
    format::DeclaredType declared = format::DeclaredType::None;
};

// The declared type of each column, for ColumnTyper::types.
std::vector<format::DeclaredType> declaredOf(const std::vector<Column> &columns);

// Keys for a list of names, in order. A name keeps itself as key the first
// time it appears; an empty name becomes field_<position> (counted from 1)
// and a repeated one <name>_2, <name>_3, ..., always skipping keys already
// taken. Names compare without regard to ASCII case, as SQLite compares
// column names. The same list always gives the same keys.
std::vector<std::string> uniqueKeys(const std::vector<std::string> &names);

// `s` with ASCII letters in lower case, as names are compared.
std::string lowerAscii(std::string s);

// Characters in UTF-8 text: continuation bytes do not start one.
size_t characterCount(std::string_view utf8);

// The length of the well-formed UTF-8 sequence at `at` (the Unicode
// standard's table 3-7: no overlong forms, no surrogates, nothing above
// U+10FFFF), or 0 when there is none.
size_t utf8SequenceAt(std::string_view s, size_t at);
// Whether `s` is well-formed UTF-8 throughout.
bool wellFormedUtf8(std::string_view s);
// `s` with each control character and each byte that is not part of
// well-formed UTF-8 replaced by `with`: a name any text format can hold.
std::string printableName(std::string_view s, char with = '_');

// Unique case-insensitive names for things other than fields: `wanted`, or
// else wanted_2, wanted_3, ...; the result is added to `taken` (lower case).
// With `longest`, names are cut to that many UTF-8 characters, the number
// after the cut.
std::string claimName(const std::string &wanted, std::unordered_set<std::string> &taken,
                      size_t longest = std::string::npos);

} // namespace fcdb::host

#endif

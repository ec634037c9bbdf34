// Typed columns. First Choice keeps every value as the text that was typed,
// so a column's type is found in its values: a column is a number, date or
// yes/no column only when every non-empty value of it reads as one, by the
// rules below; otherwise it stays text and every character is kept.
//
//   number  [-][sign]digits[.decimals], digits grouped by commas or not,
//           sign one of $ £ ¥ ₧ ¢; at most 15 digits. Each value, written
//           back with its own decimals and separators, gives exactly its
//           text (007, +1, -0.00 and phone numbers stay text), and the
//           column's values share one sign or none ($5 among £5 or 5 keeps
//           the column text: one number format cannot show both).
//   date    m/d/y, one- or two-digit month and day, two- or four-digit year,
//           a real day of 1900-01-01 to 9999-12-31; a two-digit year below
//           the century pivot is 20yy, the others 19yy.
//   yes/no  Y, N, Yes, No in any case.
//
// A field the user declared a type for in the program narrows this: a
// declared text (or, for now, time) field stays text; a declared numeric,
// date or yes/no field takes that type when every value reads as one, and
// stays text otherwise; a field declared nothing is found from its values.
#ifndef FCDB_HOST_TYPES_H
#define FCDB_HOST_TYPES_H

#include "fcdbformat/Form.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fcdb::host {

// A record's values, one per column: views of text that stays valid only
// during the call they are handed to.
using Values = std::span<const std::string_view>;

// Whether an export types its columns (--types auto) or keeps the text.
enum class TypesMode { Text, Auto };

// Two-digit years below this are 20yy: 00-29 are 2000-2029, 30-99 1930-1999.
constexpr int kDefaultCenturyPivot = 30;
// The most digits a number may have: what a spreadsheet's number (a double)
// holds exactly, so every format gives back the same digits.
constexpr size_t kMostNumberDigits = 15;

enum class ValueKind { Text, Number, Date, YesNo };

// How a column's text becomes values, and everything needed to write a
// value back as it was typed.
struct ColumnType {
    ValueKind kind = ValueKind::Text;
    // Number: the most decimals of any value, whether any value is written
    // with thousands separators, and the sign in front of every value
    // (UTF-8; empty: none). Each value keeps its own decimals and separators.
    int decimals = 0;
    bool thousands = false;
    std::string currency;
    // Date: how two-digit years were read.
    int centuryPivot = kDefaultCenturyPivot;

    bool operator==(const ColumnType &) const = default;
};

// The pieces of a number as typed, when it is one by itself: its text is
// what its own sign, separators and decimals write for its value.
struct NumberText {
    bool negative = false;
    std::string currency;       // the sign in front, or empty
    std::string digits;         // the integer part without separators
    std::string fraction;       // the digits after the point
    bool separators = false;    // the integer part was written with commas
};
std::optional<NumberText> parseNumber(std::string_view text);

struct Date {
    int year = 0, month = 0, day = 0;
    std::string iso() const;    // YYYY-MM-DD
    bool operator==(const Date &) const = default;
};
std::optional<Date> parseDate(std::string_view text, int centuryPivot);

std::optional<bool> parseYesNo(std::string_view text);

// One value read by its column's type.
struct TypedValue {
    enum class Kind { Empty, Text, Integer, Real, Date, Boolean };
    Kind kind = Kind::Empty;
    std::string_view text;      // Text: the value as it is
    int64_t integer = 0;        // Integer: a number column without decimals
    double real = 0;            // Real: a number column with decimals
    int decimals = 0;           // Integer, Real: the value's own, as typed
    bool separators = false;
    Date date;
    bool boolean = false;
    std::string plain;          // Integer, Real, Date, Boolean: for the text formats
                                // (-1234.50, 1989-12-25, true)
};
// An empty value is Empty in any typed column and Text in a text column; a
// value that does not read as its column's type (never, for a type found by
// ColumnTyper over the same values) is Text.
TypedValue typedValue(const ColumnType &type, std::string_view text);

// Finds the types of a table's columns from all of its values.
class ColumnTyper {
public:
    explicit ColumnTyper(int centuryPivot = kDefaultCenturyPivot) : centuryPivot_(centuryPivot) {}
    // One record: a value per column.
    void observe(Values values);
    // The type of each of `columns` columns from what was observed, and from
    // the type declared for each (none past the end of `declared`).
    std::vector<ColumnType> types(size_t columns, std::span<const format::DeclaredType> declared = {}) const;
    // Whether every column observed is text whatever values come.
    bool settled() const;

private:
    // What one column's values have shown so far.
    struct Seen {
        bool any = false;                    // a value that is not empty
        bool number = true, date = true, yesNo = true;
        int decimals = 0;                    // the most of the numbers so far
        std::optional<std::string> currency;
        bool separators = false;             // on any of the numbers so far
    };
    int centuryPivot_;
    std::vector<Seen> seen_;
};

// "text", "number", "date", "yesno": the names in fcdb info and fcdb_fields.
const char *typeName(ValueKind kind);
// A number format in a spreadsheet's notation, the sign as it is: "0",
// "#,##0.00", "$#,##0.00", "£0.0"; of one value, or of a column (its most
// decimals, with separators when any value has them).
std::string numberPattern(const std::string &currency, int decimals, bool separators);
std::string numberPattern(const ColumnType &type);
// The rule that took the column's text to its values, in words.
std::string typeRule(const ColumnType &type);

} // namespace fcdb::host

#endif

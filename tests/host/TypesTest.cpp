// Column types from values: each row a column's values, the type they give
// and how each value comes out of it; then the pieces the rule is made of.
#include "fcdbhost/Columns.h"
#include "fcdbhost/Types.h"

#include <gtest/gtest.h>

namespace fcdb::host {
namespace {

ColumnType number(int decimals, bool thousands = false, std::string currency = "") {
    ColumnType t;
    t.kind = ValueKind::Number;
    t.decimals = decimals;
    t.thousands = thousands;
    t.currency = std::move(currency);
    return t;
}
ColumnType ofKind(ValueKind kind) {
    ColumnType t;
    t.kind = kind;
    return t;
}
const ColumnType kText = ofKind(ValueKind::Text);
const ColumnType kDate = ofKind(ValueKind::Date);
const ColumnType kYesNo = ofKind(ValueKind::YesNo);

ColumnType typeOf(const std::vector<std::string> &values, int pivot = kDefaultCenturyPivot) {
    ColumnTyper typer(pivot);
    for (const std::string &v : values) {
        const std::string_view one[] = {v};
        typer.observe(one);
    }
    return typer.types(1).at(0);
}

// A typed value as the text formats write it; text as it is, marked.
std::string shown(const ColumnType &type, const std::string &text) {
    const TypedValue v = typedValue(type, text);
    return v.kind == TypedValue::Kind::Text ? "text:" + text : v.plain;
}

TEST(ColumnTypes, AreTakenOnlyWhenEveryValueHasThem) {
    struct Case {
        const char *label;
        std::vector<std::string> values;
        ColumnType type;
        std::vector<std::string> plain;   // each value as written back; empty: as typed
    };
    const std::vector<Case> cases = {
        {"integers", {"3", "-15", "0", "42"}, number(0), {"3", "-15", "0", "42"}},
        {"decimals", {"12.50", "0.75", "-3.00"}, number(2), {"12.50", "0.75", "-3.00"}},
        {"thousands separators", {"1,234.50", "12.50", "-1,000,000.00"}, number(2, true),
         {"1234.50", "12.50", "-1000000.00"}},
        {"small numbers say nothing of separators", {"999", "12"}, number(0), {"999", "12"}},
        {"empty values are no values", {"", "7", ""}, number(0), {"", "7", ""}},
        {"leading zeros: ZIP codes", {"02134", "00501", "12345"}, kText, {}},
        {"a single 007", {"1", "007"}, kText, {}},
        {"a plus sign", {"+1", "2"}, kText, {}},
        {"phone numbers", {"555-1234", "(555) 123-4567"}, kText, {}},
        {"one non-number among numbers", {"1", "2", "three"}, kText, {}},
        {"decimals differ: each keeps its own", {"12.5", "12.50", "3"}, number(2), {"12.5", "12.50", "3"}},
        {"an integer among decimals", {"70", "70.50"}, number(2), {"70", "70.50"}},
        {"separators on some values of 1,000 and more", {"1,234", "5678"}, number(0, true), {"1234", "5678"}},
        {"misplaced separators", {"12,34"}, kText, {}},
        {"a point without decimals", {"12."}, kText, {}},
        {"decimals without an integer part", {".5"}, kText, {}},
        {"minus zero", {"-0.00", "1.00"}, kText, {}},
        {"15 digits", {"123456789012.345"}, number(3), {"123456789012.345"}},
        {"16 digits", {"1234567890123456"}, kText, {}},
        {"dollars", {"$70.00", "$120.00", "$0.00"}, number(2, false, "$"), {"70.00", "120.00", "0.00"}},
        {"dollars with separators and a minus", {"$1,234.50", "-$5.00"}, number(2, true, "$"), {"1234.50", "-5.00"}},
        {"pounds", {"\u00A31.00", "\u00A32.50"}, number(2, false, "\u00A3"), {"1.00", "2.50"}},
        {"yen", {"\u00A5100"}, number(0, false, "\u00A5"), {"100"}},
        {"pesetas", {"\u20A7100", "\u20A75"}, number(0, false, "\u20A7"), {"100", "5"}},
        {"cents", {"\u00A250"}, number(0, false, "\u00A2"), {"50"}},
        {"$ and \u00A3 in one column", {"$1.00", "\u00A31.00"}, kText, {}},
        {"$ on some values only", {"$70.00", "12.00"}, kText, {}},
        {"amounts with their own decimals", {"$70", "$70.50"}, number(2, false, "$"), {"70", "70.50"}},
        {"a sign after the minus only", {"$-5.00"}, kText, {}},
        {"parentheses for a negative amount", {"($5.00)", "$1.00"}, kText, {}},
        {"a blank after the sign", {"$ 5.00"}, kText, {}},
        {"dates, two- and four-digit years", {"12/25/89", "1/2/90", "12/31/1999", "2/29/2000"}, kDate,
         {"1989-12-25", "1990-01-02", "1999-12-31", "2000-02-29"}},
        {"two-digit years below 30 are 20yy", {"1/1/29", "1/1/30", "08/27/88"}, kDate,
         {"2029-01-01", "1930-01-01", "1988-08-27"}},
        {"an invalid date among valid ones", {"12/25/89", "02/30/90"}, kText, {}},
        {"no 29 February in 1900", {"2/29/1900"}, kText, {}},
        {"a three-digit year", {"1/2/990"}, kText, {}},
        {"before 1900", {"5/3/1875"}, kText, {}},
        {"month 13", {"13/1/90"}, kText, {}},
        {"yes/no in any case", {"Y", "n", "Yes", "NO", "yEs", ""}, kYesNo, {"true", "false", "true", "false", "true", ""}},
        {"yes/no among words", {"Y", "maybe"}, kText, {}},
        {"only empty values", {"", ""}, kText, {}},
        {"formula-like text", {"=1+2", "@home"}, kText, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ColumnType expected = c.type;
        if (expected.kind == ValueKind::Date) expected.centuryPivot = kDefaultCenturyPivot;
        const ColumnType got = typeOf(c.values);
        EXPECT_EQ(got.kind, expected.kind);
        EXPECT_EQ(got, expected) << numberPattern(got);
        for (size_t i = 0; i < c.values.size(); ++i) {
            const std::string want = c.plain.empty() ? "text:" + c.values[i] : c.plain[i];
            EXPECT_EQ(shown(got, c.values[i]), want) << c.values[i];
        }
    }
}

// The values behind the plain text: exactly the typed digits.
// A declared type narrows what the values may give: the declared type when
// every value has it, else text; text and time declare text.
TEST(ColumnTypes, TakeADeclaredTypeOnlyWhenEveryValueHasIt) {
    using format::DeclaredType;
    struct Case {
        const char *label;
        std::vector<std::string> values;
        DeclaredType declared;
        ColumnType type;
    };
    const std::vector<Case> cases = {
        // Text is the program's default mark, also of fields given no type.
        {"declared text is typed from its values", {"12", "7"}, DeclaredType::Text, number(0)},
        {"declared text with dates", {"12/25/89"}, DeclaredType::Text, kDate},
        {"declared numeric with numbers", {"12.50", "1,234.50", "-3"}, DeclaredType::Numeric, number(2, true)},
        {"declared numeric with amounts", {"$70.00", "$0.00"}, DeclaredType::Numeric, number(2, false, "$")},
        {"declared numeric with a ZIP code stays text", {"02134", "12345"}, DeclaredType::Numeric, kText},
        {"declared numeric with yes/no stays text", {"Y", "N"}, DeclaredType::Numeric, kText},
        {"declared date", {"12/25/89", "1/2/90", "12/31/1999"}, DeclaredType::Date, kDate},
        {"declared date with a number stays text", {"12/25/89", "7"}, DeclaredType::Date, kText},
        {"declared yes/no", {"Y", "n", "yes"}, DeclaredType::YesNo, kYesNo},
        {"declared yes/no with a date stays text", {"Y", "1/2/90"}, DeclaredType::YesNo, kText},
        {"declared time stays text", {"10:30 am", "23:05"}, DeclaredType::Time, kText},
        {"declared time with numbers stays text", {"9", "10"}, DeclaredType::Time, kText},
        {"declared nothing: found from the values", {"12", "7"}, DeclaredType::None, number(0)},
        {"declared numeric, every value empty: text", {"", ""}, DeclaredType::Numeric, kText},
    };
    for (const Case &c : cases) {
        ColumnTyper typer;
        for (const std::string &v : c.values) {
            // The declared column beside one declared nothing, with the same values.
            const std::string_view two[] = {v, v};
            typer.observe(two);
        }
        const DeclaredType declared[] = {c.declared, DeclaredType::None};
        const std::vector<ColumnType> types = typer.types(2, declared);
        EXPECT_EQ(types.at(0), c.type) << c.label;
        EXPECT_EQ(types.at(1), typer.types(2).at(1)) << c.label << ": the undeclared column beside it";
    }
    // Fewer declared types than columns: the rest declared nothing.
    ColumnTyper typer;
    const std::string_view row[] = {"5", "6"};
    typer.observe(row);
    const DeclaredType one[] = {DeclaredType::Numeric};
    EXPECT_EQ(typer.types(2, one), (std::vector<ColumnType>{number(0), number(0)}));
}

TEST(ColumnTypes, GiveNumbersDatesAndBooleans) {
    TypedValue v = typedValue(number(0, true, "$"), "-$1,234");
    EXPECT_EQ(v.kind, TypedValue::Kind::Integer);
    EXPECT_EQ(v.integer, -1234);
    v = typedValue(number(2, true), "1,234.50");
    EXPECT_EQ(v.kind, TypedValue::Kind::Real);
    EXPECT_EQ(v.real, 1234.5);
    v = typedValue(number(3), "123456789012.345");
    char back[32];
    std::snprintf(back, sizeof back, "%.3f", v.real);
    EXPECT_STREQ(back, "123456789012.345");
    EXPECT_EQ(typedValue(kDate, "1/2/90").date, (Date{1990, 1, 2}));
    EXPECT_TRUE(typedValue(kYesNo, "yes").boolean);
    EXPECT_EQ(typedValue(kYesNo, "").kind, TypedValue::Kind::Empty);
    EXPECT_EQ(typedValue(kText, "").kind, TypedValue::Kind::Text);
    // A value that does not fit its column is kept as text, never changed.
    EXPECT_EQ(typedValue(number(2, false, "$"), "\u00A31.00").kind, TypedValue::Kind::Text);
    EXPECT_EQ(typedValue(number(1), "1.50").kind, TypedValue::Kind::Text);
    // Each number keeps its own decimals and separators, for a format that
    // shows it as typed; below 1,000 it takes its column's separators.
    v = typedValue(number(2, true), "3");
    EXPECT_EQ(v.kind, TypedValue::Kind::Real);
    EXPECT_EQ(v.decimals, 0);
    EXPECT_TRUE(v.separators);
    v = typedValue(number(2, true), "1234.5");
    EXPECT_EQ(v.decimals, 1);
    EXPECT_FALSE(v.separators);
}

TEST(ColumnTypes, ReadTwoDigitYearsByTheCenturyPivot) {
    struct Case {
        int pivot;
        const char *text;
        std::optional<Date> date;
    };
    const std::vector<Case> cases = {
        {30, "1/1/29", Date{2029, 1, 1}}, {30, "1/1/30", Date{1930, 1, 1}}, {0, "1/1/00", Date{1900, 1, 1}},
        {100, "1/1/99", Date{2099, 1, 1}}, {50, "12/31/49", Date{2049, 12, 31}},
        {0, "2/29/00", std::nullopt},   // 1900 is no leap year
        {100, "2/29/00", Date{2000, 2, 29}}, {0, "1/1/2029", Date{2029, 1, 1}},
    };
    for (const Case &c : cases) EXPECT_EQ(parseDate(c.text, c.pivot), c.date) << c.pivot << " " << c.text;
    EXPECT_EQ(typeOf({"2/29/00"}, 0).kind, ValueKind::Text);
    EXPECT_EQ(typeOf({"2/29/00"}, 30).kind, ValueKind::Date);
}

TEST(ColumnTypes, DescribeThemselves) {
    EXPECT_EQ(numberPattern(number(0)), "0");
    EXPECT_EQ(numberPattern(number(2, true, "$")), "$#,##0.00");
    EXPECT_EQ(numberPattern(number(1, false, "\u00A3")), "\u00A30.0");
    EXPECT_EQ(typeRule(kDate), "a month/day/year date as typed, written as YYYY-MM-DD; two-digit years 00-29 are "
                               "2000-2029, 30-99 are 1930-1999");
    EXPECT_EQ(numberPattern("\u00A5", 0, true), "\u00A5#,##0");
    EXPECT_EQ(typeRule(number(2, true, "$")),
              "a number as typed (at most 2 decimals, thousands separators on some values, $ in front of every "
              "value): written back with its own decimals and separators and $ in front, a minus sign first when "
              "negative, each value gives its typed text");
}

TEST(ClaimName, CutsNamesToTheLongestTheyMayBe) {
    std::unordered_set<std::string> taken;
    const std::string longName(40, 'a');
    EXPECT_EQ(claimName(longName, taken, 31), std::string(31, 'a'));
    EXPECT_EQ(claimName(longName, taken, 31), std::string(29, 'a') + "_2");
    EXPECT_EQ(claimName("\u00C4" + longName, taken, 3), "\u00C4aa");   // characters, not bytes
    EXPECT_EQ(claimName("x", taken), "x");
    EXPECT_EQ(claimName("X", taken), "X_2");
}

} // namespace
} // namespace fcdb::host

#include "fcdbhost/Types.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace fcdb::host {
namespace {

// Longer values are text whatever they hold: no number or date is this long.
constexpr size_t kLongestTyped = 40;

// Signs a First Choice user could type in front of an amount (the ones of
// code page 437), in UTF-8.
constexpr std::string_view kCurrencySigns[] = {"$", "\u00A3", "\u00A5", "\u20A7", "\u00A2"};   // $ £ ¥ ₧ ¢

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool allDigits(std::string_view s) {
    for (char c : s)
        if (!isDigit(c)) return false;
    return true;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The integer part as typed: digits, or digits grouped in threes by commas
// (the first group of one to three). Empty when it is neither.
std::optional<std::string> integerDigits(std::string_view part, bool &separators) {
    separators = part.find(',') != std::string_view::npos;
    if (!separators) return allDigits(part) && !part.empty() ? std::optional<std::string>(part) : std::nullopt;
    std::string digits;
    size_t start = 0;
    for (size_t group = 0;; ++group) {
        const size_t comma = part.find(',', start);
        const std::string_view g = part.substr(start, comma == std::string_view::npos ? comma : comma - start);
        const bool sized = group == 0 ? !g.empty() && g.size() <= 3 : g.size() == 3;
        if (!sized || !allDigits(g)) return std::nullopt;
        digits += g;
        if (comma == std::string_view::npos) return digits;
        start = comma + 1;
    }
}

int daysIn(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

int toInt(std::string_view s) {
    int n = 0;
    std::from_chars(s.data(), s.data() + s.size(), n);
    return n;
}


} // namespace

std::optional<NumberText> parseNumber(std::string_view text) {
    if (text.empty() || text.size() > kLongestTyped) return std::nullopt;
    NumberText n;
    if (text.front() == '-') {
        n.negative = true;
        text.remove_prefix(1);
    }
    for (std::string_view sign : kCurrencySigns)
        if (text.starts_with(sign)) {
            n.currency = sign;
            text.remove_prefix(sign.size());
            break;
        }
    const size_t point = text.find('.');
    if (point != std::string_view::npos) {
        n.fraction = text.substr(point + 1);
        if (n.fraction.empty() || !allDigits(n.fraction)) return std::nullopt;
    }
    const auto digits = integerDigits(text.substr(0, point), n.separators);
    if (!digits) return std::nullopt;
    n.digits = *digits;
    // Written back, a number has no leading zeros, no plus sign and no minus
    // before a zero: 007, 0,123 and -0.00 are not the numbers they look like.
    if (n.digits.size() > 1 && n.digits.front() == '0') return std::nullopt;
    if (n.digits.size() + n.fraction.size() > kMostNumberDigits) return std::nullopt;
    if (n.negative && n.digits == "0" && n.fraction.find_first_not_of('0') == std::string::npos) return std::nullopt;
    return n;
}

std::string Date::iso() const {
    // By hand: snprintf would cost more than all the rest of a typed value.
    std::string text = "0000-00-00";
    const auto put = [&](size_t end, int n) {
        for (size_t i = end; n > 0; n /= 10) text[--i] = static_cast<char>('0' + n % 10);
    };
    put(4, year);
    put(7, month);
    put(10, day);
    return text;
}

std::optional<Date> parseDate(std::string_view text, int centuryPivot) {
    if (text.size() > kLongestTyped) return std::nullopt;
    const size_t first = text.find('/');
    const size_t second = first == std::string_view::npos ? first : text.find('/', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::string_view m = text.substr(0, first), d = text.substr(first + 1, second - first - 1),
                           y = text.substr(second + 1);
    const auto sized = [](std::string_view s, size_t a, size_t b) {
        return (s.size() == a || s.size() == b) && allDigits(s);
    };
    if (!sized(m, 1, 2) || !sized(d, 1, 2) || !sized(y, 2, 4)) return std::nullopt;
    Date date{toInt(y), toInt(m), toInt(d)};
    if (y.size() == 2) date.year += date.year < centuryPivot ? 2000 : 1900;
    if (date.year < 1900 || date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > daysIn(date.year, date.month))
        return std::nullopt;
    return date;
}

std::optional<bool> parseYesNo(std::string_view text) {
    if (sameWord(text, "y") || sameWord(text, "yes")) return true;
    if (sameWord(text, "n") || sameWord(text, "no")) return false;
    return std::nullopt;
}

TypedValue typedValue(const ColumnType &type, std::string_view text) {
    TypedValue v;
    v.text = text;
    if (text.empty() && type.kind != ValueKind::Text) return v;
    v.kind = TypedValue::Kind::Text;
    switch (type.kind) {
    case ValueKind::Text: break;
    case ValueKind::Number:
        if (const auto n = parseNumber(text);
            n && n->currency == type.currency && static_cast<int>(n->fraction.size()) <= type.decimals) {
            v.plain = (n->negative ? "-" : "") + n->digits + (n->fraction.empty() ? "" : "." + n->fraction);
            v.decimals = static_cast<int>(n->fraction.size());
            v.separators = n->digits.size() >= 4 ? n->separators : type.thousands;   // below 1,000 either is right
            const char *begin = v.plain.data(), *end = begin + v.plain.size();
            if (type.decimals == 0) {
                if (std::from_chars(begin, end, v.integer).ec == std::errc()) v.kind = TypedValue::Kind::Integer;
            } else {
                // strtod in the C locale of the program: the point is '.'. (Not every
                // standard library has from_chars for doubles.)
                char *stop = nullptr;
                v.real = std::strtod(begin, &stop);
                if (stop == end) v.kind = TypedValue::Kind::Real;
            }
        }
        break;
    case ValueKind::Date:
        if (const auto d = parseDate(text, type.centuryPivot)) {
            v.kind = TypedValue::Kind::Date;
            v.date = *d;
            v.plain = d->iso();
        }
        break;
    case ValueKind::YesNo:
        if (const auto b = parseYesNo(text)) {
            v.kind = TypedValue::Kind::Boolean;
            v.boolean = *b;
            v.plain = *b ? "true" : "false";
        }
        break;
    }
    if (v.kind == TypedValue::Kind::Text) v.plain.clear();
    return v;
}

void ColumnTyper::observe(Values values) {
    if (seen_.size() < values.size()) seen_.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string_view v = values[i];
        Seen &s = seen_[i];
        if (v.empty() || !(s.number || s.date || s.yesNo)) continue;
        s.any = true;
        if (s.number) {
            const auto n = parseNumber(v);
            if (n && !s.currency) s.currency = n->currency;
            s.number = n && *s.currency == n->currency;
            if (s.number) {
                s.decimals = std::max(s.decimals, static_cast<int>(n->fraction.size()));
                s.separators = s.separators || n->separators;
            }
        }
        if (s.date) s.date = parseDate(v, centuryPivot_).has_value();
        if (s.yesNo) s.yesNo = parseYesNo(v).has_value();
    }
}

bool ColumnTyper::settled() const {
    return !seen_.empty() &&
           std::none_of(seen_.begin(), seen_.end(), [](const Seen &s) { return s.number || s.date || s.yesNo; });
}

std::vector<ColumnType> ColumnTyper::types(size_t columns, std::span<const format::DeclaredType> declared) const {
    using format::DeclaredType;
    std::vector<ColumnType> types(columns);
    for (size_t i = 0; i < columns && i < seen_.size(); ++i) {
        Seen s = seen_[i];
        ColumnType &t = types[i];
        if (!s.any) continue;
        // A declared type leaves only itself to be found; time (the values
        // have no time type yet) leaves nothing. Text is what the program
        // stores for a field the user gave no type (its default): such a
        // field is typed from its values, as one without a mark.
        const DeclaredType d = i < declared.size() ? declared[i] : DeclaredType::None;
        if (d != DeclaredType::None && d != DeclaredType::Text) {
            s.number = s.number && d == DeclaredType::Numeric;
            s.date = s.date && d == DeclaredType::Date;
            s.yesNo = s.yesNo && d == DeclaredType::YesNo;
        }
        if (s.number) {
            t.kind = ValueKind::Number;
            t.decimals = s.decimals;
            t.thousands = s.separators;
            t.currency = s.currency.value_or("");
        } else if (s.date) {
            t.kind = ValueKind::Date;
            t.centuryPivot = centuryPivot_;
        } else if (s.yesNo) {
            t.kind = ValueKind::YesNo;
        }
    }
    return types;
}

const char *typeName(ValueKind kind) {
    switch (kind) {
    case ValueKind::Number: return "number";
    case ValueKind::Date: return "date";
    case ValueKind::YesNo: return "yesno";
    case ValueKind::Text: break;
    }
    return "text";
}

std::string numberPattern(const std::string &currency, int decimals, bool separators) {
    std::string pattern = currency + (separators ? "#,##0" : "0");
    if (decimals > 0) pattern += "." + std::string(static_cast<size_t>(decimals), '0');
    return pattern;
}

std::string numberPattern(const ColumnType &type) { return numberPattern(type.currency, type.decimals, type.thousands); }

std::string typeRule(const ColumnType &type) {
    switch (type.kind) {
    case ValueKind::Text: return "the text as typed";
    case ValueKind::Number:
        return "a number as typed (at most " + std::to_string(type.decimals) + " decimals" +
               (type.thousands ? ", thousands separators on some values" : "") +
               (type.currency.empty() ? "" : ", " + type.currency + " in front of every value") +
               "): written back with its own decimals and separators" +
               (type.currency.empty() ? "" : " and " + type.currency + " in front") +
               ", a minus sign first when negative, each value gives its typed text";
    case ValueKind::Date: {
        std::string rule = "a month/day/year date as typed, written as YYYY-MM-DD; two-digit years ";
        const int p = type.centuryPivot;
        char years[96];
        if (p <= 0)
            std::snprintf(years, sizeof years, "are 1900-1999");
        else if (p >= 100)
            std::snprintf(years, sizeof years, "are 2000-2099");
        else
            std::snprintf(years, sizeof years, "00-%02d are 2000-20%02d, %02d-99 are 19%02d-1999", p - 1, p - 1, p, p);
        return rule + years;
    }
    case ValueKind::YesNo: return "yes/no as typed: Y and Yes (any case) are 1 (true), N and No are 0 (false)";
    }
    return {};
}

} // namespace fcdb::host

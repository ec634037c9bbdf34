// The XLSX format, written with libxlsxwriter in its constant-memory mode:
// each row goes to a temporary file as soon as it is complete, so a sheet
// of any size costs one row of memory.
#include "fcdbhost/Writers.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <map>

namespace fcdb::host {
namespace {

// What a sheet can hold.
constexpr size_t kSheetNameLength = 31;
constexpr size_t kSheetColumns = 16384;
constexpr double kWidestColumn = 255;
constexpr const char *kDateFormat = "yyyy-mm-dd";

// A sheet name a spreadsheet takes: well-formed UTF-8 without control
// characters (a file's name may be any bytes), none of : \ / ? * [ ], no
// apostrophe at either end, not empty, not "History" (reserved). Cut and
// made unique by claimName.
std::string sheetNameFor(const std::string &wanted) {
    std::string name = printableName(wanted);
    for (char &c : name)
        if (std::string_view(":\\/?*[]").find(c) != std::string_view::npos) c = '_';
    while (!name.empty() && name.front() == '\'') name.erase(0, 1);
    while (!name.empty() && name.back() == '\'') name.pop_back();
    return name.empty() ? "Sheet" : name;
}

// A number's format, its own decimals and separators; a sign other than $
// in quotes, as the format language wants for characters it does not know.
std::string numberFormat(const std::string &currency, int decimals, bool separators) {
    const std::string pattern = numberPattern(currency, decimals, separators);
    if (currency.empty() || currency == "$") return pattern;
    return "\"" + currency + "\"" + pattern.substr(currency.size());
}

class XlsxWriter : public FileWriter {
public:
    explicit XlsxWriter(lxw_workbook *book) : book_(book) {
        header_ = workbook_add_format(book_);
        format_set_bold(header_);
        date_ = workbook_add_format(book_);
        format_set_num_format(date_, kDateFormat);
        taken_ = {"history"};
    }
    // A workbook dropped without commit() is still closed, into the
    // temporary file that its OutputFile then removes.
    ~XlsxWriter() override {
        if (book_ != nullptr) workbook_close(book_);
    }

    bool begin(const TableHead &head) override {
        if (!error_.empty()) return false;
        if (head.columns.size() > kSheetColumns) {
            error_ = "the database has " + std::to_string(head.columns.size()) + " fields; a sheet holds at most " +
                     std::to_string(kSheetColumns) + " columns";
            return false;
        }
        const std::string name = claimName(sheetNameFor(head.name), taken_, kSheetNameLength);
        sheet_ = workbook_add_worksheet(book_, name.c_str());
        if (sheet_ == nullptr) return fail("cannot add the sheet " + name, LXW_ERROR_MEMORY_MALLOC_FAILED);
        inSheet_ = true;
        columns_ = head.columns;
        formats_.clear();
        numberFormats_.clear();
        row_ = 0;
        worksheet_freeze_panes(sheet_, 1, 0);
        for (size_t i = 0; i < columns_.size(); ++i) {
            const Column &c = columns_[i];
            const auto col = static_cast<lxw_col_t>(i);
            double width = std::max<double>(c.width, static_cast<double>(characterCount(c.key)));
            if (c.type.kind == ValueKind::Date) width = std::max(width, 10.0);
            if (!check(worksheet_set_column(sheet_, col, col, std::clamp(width, 1.0, kWidestColumn), nullptr)) ||
                !check(worksheet_write_string(sheet_, 0, col, c.key.c_str(), header_)))
                return false;
            formats_.push_back(c.type.kind == ValueKind::Date ? date_ : nullptr);
        }
        return true;
    }

    bool row(Values values) override {
        if (!error_.empty()) return false;
        ++row_;
        for (size_t i = 0; i < values.size() && i < columns_.size(); ++i) {
            const auto col = static_cast<lxw_col_t>(i);
            const TypedValue v = typedValue(columns_[i].type, values[i]);
            lxw_error e = LXW_NO_ERROR;
            switch (v.kind) {
            case TypedValue::Kind::Empty: break;
            case TypedValue::Kind::Text:
                // Always a string cell: a value starting with = is text, never a formula.
                if (!values[i].empty()) {
                    text_.assign(values[i]);   // with the NUL that libxlsxwriter looks for
                    e = worksheet_write_string(sheet_, row_, col, text_.c_str(), nullptr);
                }
                break;
            case TypedValue::Kind::Integer:
                e = worksheet_write_number(sheet_, row_, col, static_cast<double>(v.integer), numberFormatOf(i, v));
                break;
            case TypedValue::Kind::Real:
                e = worksheet_write_number(sheet_, row_, col, v.real, numberFormatOf(i, v));
                break;
            case TypedValue::Kind::Date: {
                lxw_datetime when{v.date.year, v.date.month, v.date.day, 0, 0, 0};
                e = worksheet_write_datetime(sheet_, row_, col, &when, formats_[i]);
                break;
            }
            case TypedValue::Kind::Boolean: e = worksheet_write_boolean(sheet_, row_, col, v.boolean, nullptr); break;
            }
            if (!check(e)) return false;
        }
        return true;
    }

    bool end() override {
        inSheet_ = false;
        return error_.empty();
    }

    // A sheet once added stays: if one was begun, the workbook fails as a
    // whole; a failure before that leaves nothing behind.
    void discardTable() override {
        if (!inSheet_) error_.clear();
    }

    bool commit() override {
        if (!error_.empty()) return false;
        const lxw_error e = workbook_close(book_);
        book_ = nullptr;
        return e == LXW_NO_ERROR || fail("cannot write the workbook", e);
    }

private:
    bool fail(const std::string &what, lxw_error e) {
        if (error_.empty()) error_ = what + ": " + lxw_strerror(e);
        return false;
    }
    bool check(lxw_error e) { return e == LXW_NO_ERROR || fail("cannot write the sheet", e); }

    // A number shown as it was typed: its column's sign, its own decimals
    // and separators; one format per column and kind of number.
    lxw_format *numberFormatOf(size_t column, const TypedValue &v) {
        if (numberFormats_.size() <= column) numberFormats_.resize(columns_.size());
        const size_t kind = static_cast<size_t>(std::min<int>(v.decimals, kMostNumberDigits)) * 2 + v.separators;
        lxw_format *&f = numberFormats_[column][kind];
        if (f == nullptr) f = formatFor(numberFormat(columns_[column].type.currency, v.decimals, v.separators));
        return f;
    }

    // One format per number pattern in the workbook.
    lxw_format *formatFor(const std::string &pattern) {
        lxw_format *&f = patterns_[pattern];
        if (f == nullptr) {
            f = workbook_add_format(book_);
            format_set_num_format(f, pattern.c_str());
        }
        return f;
    }

    lxw_workbook *book_;
    lxw_format *header_ = nullptr;
    lxw_format *date_ = nullptr;
    std::map<std::string, lxw_format *> patterns_;
    std::unordered_set<std::string> taken_;   // sheet names, lower case
    lxw_worksheet *sheet_ = nullptr;
    bool inSheet_ = false;
    std::vector<Column> columns_;
    std::vector<lxw_format *> formats_;       // per column: its date format
    std::vector<std::array<lxw_format *, (kMostNumberDigits + 1) * 2>> numberFormats_;   // per column
    lxw_row_t row_ = 0;
    std::string text_;
};

} // namespace

std::unique_ptr<FileWriter> openXlsxWriter(const std::filesystem::path &file, std::string &error) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    const std::string name = file.string();
    lxw_workbook *book = workbook_new_opt(name.c_str(), &options);
    if (book == nullptr) {
        error = "cannot start the workbook " + name;
        return nullptr;
    }
    return std::make_unique<XlsxWriter>(book);
}

} // namespace fcdb::host

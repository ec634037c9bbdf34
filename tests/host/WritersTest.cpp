// The JSON Lines writer makes its lines by hand where nlohmann::json would
// write the text as it is: each line must be what the library writes for the
// record's object, for every kind of byte sequence (UTF-8 of every length,
// its malformed and overlong forms, surrogates, control characters, quotes)
// and every kind of typed value.
#include "fcdbhost/Writers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace fcdb::host {
namespace {

using Json = nlohmann::ordered_json;

// Byte sequences around every boundary of well-formed UTF-8.
std::vector<std::string> trickyTexts() {
    std::vector<std::string> texts = {"", "plain", "with \"quotes\"", "back\\slash", "tab\there", "line\r\nend",
                                      "\x7F", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    const auto add = [&](std::initializer_list<int> bytes) {
        std::string t = "x";
        for (int b : bytes) t += static_cast<char>(b);
        texts.push_back(t + "y");
        texts.push_back(t);   // at the very end, too
    };
    for (int b = 0; b < 256; ++b) add({b});
    for (int lead : {0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xF8, 0xFF})
        for (int second : {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF}) {
            add({lead, second});
            add({lead, second, 0x80});
            add({lead, second, 0xBF, 0x80});
            add({lead, second, 0x41, 0x80});
            add({lead, second, 0x80, 0x41});
        }
    return texts;
}

std::string jsonLines(const TableHead &head, const std::vector<std::vector<std::string>> &rows) {
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::tmpfile(), &std::fclose);
    EXPECT_TRUE(file);
    {
        const auto writer = makeTextWriter(Format::Jsonl, file.get(), true);
        EXPECT_TRUE(writer->begin(head));
        for (const std::vector<std::string> &row : rows) {
            const std::vector<std::string_view> values(row.begin(), row.end());
            EXPECT_TRUE(writer->row(values));
        }
        EXPECT_TRUE(writer->end());
    }
    std::string text;
    std::rewind(file.get());
    for (int c; (c = std::fgetc(file.get())) != EOF;) text += static_cast<char>(c);
    return text;
}

TEST(JsonLines, AreWhatTheLibraryWritesForEachRecord) {
    ColumnType real;
    real.kind = ValueKind::Number;
    real.decimals = 2;
    ColumnType integer;
    integer.kind = ValueKind::Number;
    ColumnType date;
    date.kind = ValueKind::Date;
    ColumnType yesNo;
    yesNo.kind = ValueKind::YesNo;
    TableHead head;
    head.columns = {{"Text", "Text", 10, {}}, {"caf\xC3\xA9 \"key\"", "caf\xC3\xA9 \"key\"", 5, {}},
                    {"Real", "Real", 8, real}, {"Int", "Int", 4, integer}, {"Date", "Date", 8, date},
                    {"Paid", "Paid", 3, yesNo}};

    std::vector<std::vector<std::string>> rows;
    std::string expected;
    const std::vector<std::vector<std::string>> typed = {{"12.50", "-3", "12/25/89", "Y"},
                                                        {"", "", "", ""},
                                                        {"0.1", "1234567", "2/29/2000", "no"},
                                                        {"7", "0", "1/1/30", "N"}};
    const std::vector<std::string> texts = trickyTexts();
    for (size_t i = 0; i < texts.size(); ++i) {
        std::vector<std::string> row = {texts[i], texts[texts.size() - 1 - i]};
        for (const std::string &v : typed[i % typed.size()]) row.push_back(v);
        Json object = Json::object();
        object["Text"] = row[0];
        object["caf\xC3\xA9 \"key\""] = row[1];
        const TypedValue r = typedValue(real, row[2]), n = typedValue(integer, row[3]);
        const TypedValue d = typedValue(date, row[4]), b = typedValue(yesNo, row[5]);
        object["Real"] = r.kind == TypedValue::Kind::Real ? Json(r.real) : Json(nullptr);
        object["Int"] = n.kind == TypedValue::Kind::Integer ? Json(n.integer) : Json(nullptr);
        object["Date"] = d.kind == TypedValue::Kind::Date ? Json(d.plain) : Json(nullptr);
        object["Paid"] = b.kind == TypedValue::Kind::Boolean ? Json(b.boolean) : Json(nullptr);
        expected += object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        rows.push_back(row);
    }
    EXPECT_EQ(jsonLines(head, rows), expected);
}

// The byte-order mark goes out once, before the first line and with it, and
// not at all when no line does; what a text writer writes is the same in
// blocks as in one piece, through a stream with a buffer of its own or
// without one (as OutputFile's and fcdb's standard output are). Each case:
// the header row or not, how many rows of one 40-byte value (1,700 pass the
// first 64 KiB block), whether the stream is unbuffered, and whether the
// writer ends or is only dropped (a reading that failed).
TEST(TextWriters, WriteTheMarkOnceBeforeTheFirstLineInBlocksOrOnePiece) {
    struct Case {
        const char *label;
        bool header;
        int rows;
        bool unbuffered;
        bool ended;
    };
    const Case cases[] = {
        {"header, no rows", true, 0, false, true},     {"no header, no rows", false, 0, false, true},
        {"no header, no rows, dropped", false, 0, true, false},
        {"one row", false, 1, true, true},             {"past a block, buffered", true, 1700, false, true},
        {"past a block, unbuffered", true, 1700, true, true},
        {"past a block, dropped", false, 1700, true, false},
    };
    const std::string value(40, 'v');
    TableHead head;
    head.columns = {{"Value", "Value", 40, {}}};
    for (const Case &c : cases) {
        for (bool bom : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (bom ? ", with the mark" : ""));
            std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::tmpfile(), &std::fclose);
            ASSERT_TRUE(file);
            if (c.unbuffered) std::setvbuf(file.get(), nullptr, _IONBF, 0);
            WriterOptions options;
            options.bom = bom;
            options.header = c.header;
            {
                const auto writer = makeTextWriter(Format::Csv, file.get(), options);
                ASSERT_TRUE(writer->begin(head));
                const std::string_view row[] = {value};
                for (int i = 0; i < c.rows; ++i) {
                    ASSERT_TRUE(writer->row(row));
                }
                if (c.ended) {
                    EXPECT_TRUE(writer->end());
                }
            }
            std::string lines = c.header ? "Value\r\n" : "";
            for (int i = 0; i < c.rows; ++i) lines += value + "\r\n";
            std::string text;
            std::fflush(file.get());
            std::rewind(file.get());
            for (int ch; (ch = std::fgetc(file.get())) != EOF;) text += static_cast<char>(ch);
            EXPECT_EQ(text, (bom && !lines.empty() ? "\xEF\xBB\xBF" : "") + lines);
        }
    }
}

} // namespace
} // namespace fcdb::host

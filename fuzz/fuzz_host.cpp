// The whole host over arbitrary bytes. The input is a database file: it is
// written to a folder of the fuzzer's own and exported by the host core into
// every format, as `fcdb export -f FORMAT -o OUT/ input.FOL` does (runExport:
// reading, code page, column keys, the writer, the output file, the report),
// with a code page chosen by the input's length. Then what came out is read
// back and held to what the filter delivers for the same bytes:
//
//   - the exit status and the messages: 0 and no error when every record was
//     delivered, else 1 and one line naming the file (the refusal's meaning
//     for a refused file); nothing but lines naming the file;
//   - the output folder: the one output under its final name when all went
//     well, nothing at all (not even a temporary file) otherwise;
//   - CSV and TSV parse back into the header and every record, value for
//     value; every JSON line parses and holds every key, in field order,
//     with the record's values; the SQLite file passes integrity_check, its
//     table holds as many rows as records were delivered (the rows
//     themselves, in order), fcdb_fields and fcdb_tables describe it; the
//     table's columns line up: every line as wide as the table, " | "
//     between the columns, each cell the value or the value cut with a mark.
//
// A format without a check of its own here (a new writer) still has its
// status, messages and folder checked (XLSX: no reader of it here).
#include "ReadBack.h"
#include "fcdbhost/CodePage.h"
#include "fcdbhost/Columns.h"
#include "fcdbhost/Filter.h"
#include "fcdbhost/Jobs.h"
#include "fcdbhost/Salvage.h"
#include "fcdbformat/FileKind.h"
#include "fcdbhost/Writers.h"

#include <nlohmann/json.hpp>
#include <sanitizer/common_interface_defs.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace fcdb::host;
using fcdb::test::Rows;

const Filter *gFilter = nullptr;
fs::path gInput;          // <work>/in/input.FOL
fs::path gOutFolder;      // <work>/out
int gReportFd = -1;       // the real standard error
size_t gSqliteColumns = 0; // the most columns a SQLite table can have

[[noreturn]] void problem(const std::string &format, const std::string &what) {
    dprintf(gReportFd, "fuzz_host: %s: %s\n", format.c_str(), what.c_str());
    std::abort();
}

// What the filter delivers for the input, in the export's code page.
struct Expected {
    ReadResult::Status status = ReadResult::Status::Done;
    std::string failure;             // the reason fcdb gives when not Done
    std::vector<std::string> names, keys;
    std::vector<uint32_t> widths;
    Rows rows;
};

class RecordingSink : public RecordSink {
public:
    std::vector<Field> fieldList;
    std::vector<std::vector<std::string>> records;
    bool fields(const std::string &, const std::vector<Field> &f) override {
        fieldList = f;
        return true;
    }
    bool record(Values values) override {
        records.emplace_back(values.begin(), values.end());
        return true;
    }
};

bool hasControl(const std::string &s) {
    for (unsigned char c : s)
        if (c < 0x20) return true;
    return false;
}

Expected expectedOf(const uint8_t *data, size_t size, const CodePage &page) {
    const std::span<const uint8_t> bytes(data, size);
    Expected e;
    // What the host checks before the filter reads: a file damaged where the
    // filter would trust it is refused, never read.
    if (const std::string damage = checkTrust(bytes); !damage.empty()) {
        e.status = ReadResult::Status::Refused;
        e.failure = "damaged where the filter trusts it: " + damage;
        return e;
    }
    RecordingSink sink;
    const ReadResult r = gFilter->read(bytes, sink);
    e.status = r.status;
    if (r.status == ReadResult::Status::Refused) {
        // The program's files that are not databases are named for what they are.
        const fcdb::format::FileKind kind = fcdb::format::identify(bytes).kind;
        const bool other = kind == fcdb::format::FileKind::Document || kind == fcdb::format::FileKind::Spreadsheet ||
                           kind == fcdb::format::FileKind::Graph;
        e.failure = other ? std::string(fcdb::format::describe(kind)) + ", not a database" : describeRefusal(r.refusal);
    }
    for (const Field &f : sink.fieldList) {
        if (hasControl(f.name)) problem("filter", "a field name with a control character");
        e.names.push_back(page.convert(f.name));
        e.widths.push_back(f.displayWidth);
    }
    e.keys = uniqueKeys(e.names);
    for (const auto &record : sink.records) {
        if (record.size() != e.names.size()) problem("filter", "a record without one value per field");
        std::vector<std::string> row;
        for (const std::string &v : record) {
            if (hasControl(v)) problem("filter", "a value with a control character");
            row.push_back(page.convert(v));
        }
        e.rows.push_back(std::move(row));
    }
    return e;
}

std::string slurp(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string describe(const std::vector<std::string> &row) {
    std::string s = "[";
    for (const std::string &v : row) s += (s.size() > 1 ? "|" : "") + v;
    return s + "]";
}

// The header and every record, as a delimited format gives them back. No
// fields at all make empty lines, which read back as one empty value.
void sameRows(const std::string &format, const Rows &got, const Expected &e) {
    if (got.size() != e.rows.size() + 1)
        problem(format, std::to_string(got.size()) + " lines for " + std::to_string(e.rows.size()) + " records");
    for (size_t i = 0; i < got.size(); ++i) {
        const std::vector<std::string> &want = i == 0 ? e.keys : e.rows[i - 1];
        const bool emptyLine = want.empty() && got[i] == std::vector<std::string>{""};
        if (got[i] != want && !emptyLine)
            problem(format, "line " + std::to_string(i + 1) + " reads " + describe(got[i]) + ", not " +
                                describe(want));
    }
}

void checkCsv(const fs::path &file, const Expected &e, bool) {
    const std::string text = slurp(file);
    const fcdb::test::ReadBack r = fcdb::test::readCsv(text);
    if (!r.ok()) problem("csv", r.error);
    size_t lineEnds = 0;
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at, ++lineEnds)
        if (at == 0 || text[at - 1] != '\r') problem("csv", "a line end that is not CRLF");
    if (lineEnds != r.rows.size()) problem("csv", "a line end inside a value");
    sameRows("csv", r.rows, e);
}

void checkTsv(const fs::path &file, const Expected &e, bool) {
    const std::string text = slurp(file);
    if (text.empty() || text.back() != '\n') problem("tsv", "the last line has no line end");
    sameRows("tsv", fcdb::test::readDelimited(text, '\t').rows, e);
}

// A JSON line as its members in order; anything but one flat object of
// strings fails. (A JSON value of the library would find each key by a
// search, quadratic in the number of fields.)
struct FlatObject : nlohmann::json_sax<nlohmann::json> {
    std::vector<std::pair<std::string, std::string>> members;
    int depth = 0;
    bool fine = true;
    bool no() { return fine = false; }
    bool null() override { return no(); }
    bool boolean(bool) override { return no(); }
    bool number_integer(number_integer_t) override { return no(); }
    bool number_unsigned(number_unsigned_t) override { return no(); }
    bool number_float(number_float_t, const string_t &) override { return no(); }
    bool binary(binary_t &) override { return no(); }
    bool start_array(std::size_t) override { return no(); }
    bool end_array() override { return no(); }
    bool start_object(std::size_t) override { return ++depth == 1 || no(); }
    bool end_object() override { return --depth == 0 || no(); }
    bool key(string_t &k) override {
        members.emplace_back(k, "");
        return true;
    }
    bool string(string_t &v) override {
        if (depth != 1 || members.empty()) return no();
        members.back().second = v;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return no(); }
};

void checkJsonl(const fs::path &file, const Expected &e, bool) {
    const Rows lines = fcdb::test::readDelimited(slurp(file), '\n').rows;
    if (lines.size() != e.rows.size()) problem("jsonl", std::to_string(lines.size()) + " lines");
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string where = "line " + std::to_string(i + 1);
        FlatObject object;
        if (!nlohmann::json::sax_parse(lines[i][0], &object) || !object.fine || object.depth != 0)
            problem("jsonl", where + " is not an object of strings");
        if (object.members.size() != e.keys.size()) problem("jsonl", where + " has other keys");
        for (size_t k = 0; k < e.keys.size(); ++k)
            if (object.members[k] != std::make_pair(e.keys[k], e.rows[i][k])) problem("jsonl", where + ", key " + e.keys[k]);
    }
}

void checkSqlite(const fs::path &file, const Expected &e, bool) {
    using fcdb::test::readSqlite;
    auto query = [&](const std::string &sql) {
        fcdb::test::ReadBack r = readSqlite(file.string(), sql);
        if (!r.ok()) problem("sqlite", r.error);
        return std::move(r.rows);
    };
    if (query("PRAGMA integrity_check") != Rows{{"ok"}}) problem("sqlite", "integrity_check fails");
    const std::string n = std::to_string(e.rows.size());
    if (query("SELECT table_name, source, records FROM fcdb_tables") != Rows{{"input", gInput.string(), n}})
        problem("sqlite", "fcdb_tables does not describe the one table");
    if (query("SELECT count(*) FROM \"input\"") != Rows{{n}})
        problem("sqlite", "not " + n + " rows for " + n + " records");
    Rows columns, fields;
    for (const auto &c : query("PRAGMA table_info(\"input\")")) columns.push_back({c.at(1)});
    for (size_t i = 0; i < e.keys.size(); ++i)
        fields.push_back({std::to_string(i + 1), e.names[i], e.keys[i], std::to_string(e.widths[i])});
    if (columns.size() != e.keys.size()) problem("sqlite", "not one column per field");
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i][0] != e.keys[i]) problem("sqlite", "column " + columns[i][0] + " is not " + e.keys[i]);
    if (query("SELECT position, name, column_name, display_width FROM fcdb_fields ORDER BY position") != fields)
        problem("sqlite", "fcdb_fields does not describe the fields");
    if (query("SELECT * FROM \"input\" ORDER BY rowid") != e.rows) problem("sqlite", "the rows differ from the records");
}

// Where each character of `s` starts (UTF-8 sequences, or bytes for raw
// text), and then where `s` ends.
std::vector<size_t> characterStarts(const std::string &s, bool utf8) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < s.size(); ++i)
        if (!utf8 || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 || i == 0) starts.push_back(i);
    starts.push_back(s.size());
    return starts;
}

// Every line as wide as the table (its last blanks may be left off), the
// columns at the same places, each cell the value padded with blanks, or,
// when the value is wider than the column, its first characters and a mark.
void checkTableLine(size_t lineNo, const std::string &line, const std::vector<std::string> &values,
                    const std::vector<size_t> &widths, bool utf8) {
    const std::string where = "line " + std::to_string(lineNo);
    size_t total = 0;
    for (size_t w : widths) total += w;
    total += widths.empty() ? 0 : 3 * (widths.size() - 1);
    const std::vector<size_t> at = characterStarts(line, utf8);
    const size_t count = at.size() - 1;
    if (count > total) problem("table", where + " is wider than the table");
    if (!line.empty() && line.back() == ' ') problem("table", where + " ends in a blank");
    // Characters `from` .. `from + n` of the line, with the left-off blanks.
    auto slice = [&](size_t from, size_t n) {
        const size_t end = std::min(from + n, count), begin = std::min(from, end);
        return line.substr(at[begin], at[end] - at[begin]) + std::string(from + n - end - (from - begin), ' ');
    };
    const std::string mark = utf8 ? "\xE2\x80\xA6" : "~";
    size_t column = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        const std::vector<size_t> value = characterStarts(values[i], utf8);
        const size_t length = value.size() - 1;
        const std::string want = length <= widths[i] ? values[i] + std::string(widths[i] - length, ' ')
                                                     : values[i].substr(0, value[widths[i] - 1]) + mark;
        if (slice(column, widths[i]) != want)
            problem("table", where + ", column " + std::to_string(i + 1) + " is \"" + slice(column, widths[i]) + "\"");
        column += widths[i];
        if (i + 1 < widths.size() && slice(column, 3) != " | ")
            problem("table", where + ": no \" | \" after column " + std::to_string(i + 1));
        column += 3;
    }
}

void checkTable(const fs::path &file, const Expected &e, bool utf8) {
    const std::string text = slurp(file);
    if (text.empty() || text.back() != '\n') problem("table", "the last line has no line end");
    const Rows lines = fcdb::test::readDelimited(text, '\n').rows;
    if (lines.size() != e.rows.size() + 2) problem("table", std::to_string(lines.size()) + " lines");
    // A column is as wide as the wider of its field's display width and its
    // key: headers are never cut.
    std::vector<size_t> widths;
    std::string rule;
    for (size_t i = 0; i < e.widths.size(); ++i) {
        const size_t key = i < e.keys.size() ? characterStarts(e.keys[i], utf8).size() - 1 : 0;
        widths.push_back(std::max<size_t>(e.widths[i] > 0 ? e.widths[i] : 1, key));
        rule += (rule.empty() ? "" : "-+-") + std::string(widths.back(), '-');
    }
    if (lines[1][0] != rule) problem("table", "the rule under the header is \"" + lines[1][0] + "\"");
    checkTableLine(1, lines[0][0], e.keys, widths, utf8);
    for (size_t i = 0; i < e.rows.size(); ++i) checkTableLine(i + 3, lines[i + 2][0], e.rows[i], widths, utf8);
}

// Typed columns (--types auto, the default of SQLite and XLSX) hold numbers,
// dates and booleans in place of the text: the file is whole and has a row
// per record. The text checks above run on --types text.
void checkSqliteTyped(const fs::path &file, const Expected &e, bool) {
    const fcdb::test::ReadBack check = fcdb::test::readSqlite(file.string(), "PRAGMA integrity_check");
    if (!check.ok() || check.rows != Rows{{"ok"}}) problem("sqlite typed", "integrity_check fails");
    const fcdb::test::ReadBack count = fcdb::test::readSqlite(file.string(), "SELECT count(*) FROM \"input\"");
    if (!count.ok() || count.rows != Rows{{std::to_string(e.rows.size())}})
        problem("sqlite typed", "not a row per record");
}

// The check of each format's contents. XLSX: no reader of it here; its
// status, messages and folder are checked.
using Check = void (*)(const fs::path &, const Expected &, bool utf8);
const std::map<Format, Check> kChecks = {
    {Format::Csv, &checkCsv},     {Format::Tsv, &checkTsv},     {Format::Jsonl, &checkJsonl},
    {Format::Sqlite, &checkSqlite}, {Format::Table, &checkTable},
};
const std::map<Format, Check> kTypedChecks = {{Format::Sqlite, &checkSqliteTyped}};

// What a sheet holds at the most.
constexpr size_t kSheetColumns = 16384;

// runExport, its events as the command line says them: a line each,
// "fcdb: FILE: reason" or "fcdb: warning: FILE: what".
int exportCaught(Format format, TypesMode types, const std::string &encoding, std::string &messages) {
    Request request;
    request.format = format;
    request.types = types;
    request.encoding = encoding;
    request.output = gOutFolder.string() + "/";
    request.inputs = {gInput.string()};
    struct Lines : EventSink {
        std::string &text;
        explicit Lines(std::string &t) : text(t) {}
        void event(const Event &e) override {
            if (e.kind == EventKind::Progress || e.kind == EventKind::Written) return;
            text += e.kind == EventKind::Warning ? "fcdb: warning: " : "fcdb: ";
            text += (e.subject.empty() ? "" : e.subject + ": ") + e.text + "\n";
        }
    };
    messages.clear();
    Lines lines(messages);
    return runExport(*gFilter, request, lines).outcome == JobResult::Outcome::Done ? 0 : 1;
}

void checkOutcome(const FormatInfo &f, const Expected &e, int status, const std::string &messages) {
    const bool done = e.status == ReadResult::Status::Done;
    // A SQLite table has at least one column and at most the library's
    // limit; a sheet at most kSheetColumns.
    const bool exportable = done &&
                            !(f.format == Format::Sqlite && (e.keys.empty() || e.keys.size() > gSqliteColumns)) &&
                            !(f.format == Format::Xlsx && e.keys.size() > kSheetColumns);
    const std::string named = "fcdb: " + gInput.string() + ": ", warned = "fcdb: warning: " + gInput.string() + ": ";
    size_t failures = 0;
    for (const auto &line : fcdb::test::readDelimited(messages, '\n').rows) {
        if (line[0].rfind(named, 0) == 0)
            ++failures;
        else if (line[0].rfind(warned, 0) != 0)
            problem(f.name, "a message that does not name the file: " + line[0]);
        if (!done && !e.failure.empty() && line[0].rfind(named, 0) == 0 && line[0] != named + e.failure)
            problem(f.name, "the refusal reads \"" + line[0] + "\"");
    }
    if (messages.size() > 0 && messages.back() != '\n') problem(f.name, "a message without a line end");
    if (status != (exportable ? 0 : 1)) problem(f.name, "exit status " + std::to_string(status) + ": " + messages);
    if (failures != (exportable ? 0u : 1u)) problem(f.name, std::to_string(failures) + " failures reported");
    std::vector<std::string> listing;
    for (const auto &entry : fs::directory_iterator(gOutFolder)) listing.push_back(entry.path().filename().string());
    const std::string output = "input." + std::string(f.extension);
    if (exportable ? listing != std::vector<std::string>{output} : !listing.empty())
        problem(f.name, "the output folder holds " + std::to_string(listing.size()) + " files" +
                            (listing.empty() ? "" : ", " + listing.front() + " first"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::string error;
    static const auto filter = Filter::linked(&VwGetRtns, &VwGetInfo, error);
    if (!filter) {
        std::fprintf(stderr, "fuzz_host: %s\n", error.c_str());
        std::exit(1);
    }
    gFilter = filter.get();
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    gSqliteColumns = static_cast<size_t>(sqlite3_limit(db, SQLITE_LIMIT_COLUMN, -1));
    sqlite3_close(db);
    // A folder of this process's own, in memory when /dev/shm is there.
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "fuzz_host.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("fuzz_host: mkdtemp");
        std::exit(1);
    }
    const fs::path work = pattern;
    fs::create_directories(work / "in");
    fs::create_directories(work / "out");
    gInput = work / "in" / "input.FOL";
    gOutFolder = work / "out";
    // Sanitizer reports go to standard error as it was at the start.
    gReportFd = dup(2);
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(gReportFd)));
    if (gReportFd < 0) {
        std::perror("fuzz_host: setup");
        std::exit(1);
    }
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(gOutFolder.parent_path(), ignored);
    });
    for (const FormatInfo &f : formats())
        if (kChecks.count(f.format) == 0)
            std::fprintf(stderr, "fuzz_host: no check of the contents of %s (status, messages and folder only)\n", f.name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<std::string> &pageNames = CodePage::names();
    std::string error;
    const auto page = CodePage::named(pageNames[size % pageNames.size()], error);
    const Expected expected = expectedOf(data, size, *page);
    {
        std::ofstream in(gInput, std::ios::binary | std::ios::trunc);
        in.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
        if (!in.flush()) problem("setup", "cannot write the input");
    }
    for (const FormatInfo &f : formats()) {
        if (page->isRaw() && f.needsUtf8) continue;   // fcdb refuses these as bad usage
        for (const TypesMode types : {TypesMode::Text, TypesMode::Auto}) {
            if (types == TypesMode::Auto && f.types != TypesMode::Auto) continue;
            std::string messages;
            const int status = exportCaught(f.format, types, pageNames[size % pageNames.size()], messages);
            checkOutcome(f, expected, status, messages);
            if (status == 0) {
                const fs::path output = gOutFolder / ("input." + std::string(f.extension));
                const auto &checks = types == TypesMode::Text ? kChecks : kTypedChecks;
                if (const auto check = checks.find(f.format); check != checks.end())
                    check->second(output, expected, !page->isRaw());
                fs::remove(output);
            }
        }
    }
    return 0;
}

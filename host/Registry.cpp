#include "fcdbhost/Registry.h"

namespace fcdb::host {

const std::vector<FormatInfo> &formats() {
    using enum TypesMode;
    //          name      title           extension utf8   ownFile bom    types header tables
    static const std::vector<FormatInfo> f = {
        {Format::Csv, "csv", "CSV", "csv", false, false, true, Text, true, false},
        {Format::Tsv, "tsv", "TSV", "tsv", false, false, true, Text, true, false},
        {Format::Jsonl, "jsonl", "JSON Lines", "jsonl", true, false, false, Text, false, false},
        {Format::Sqlite, "sqlite", "SQLite", "sqlite", true, true, false, Auto, false, true},
        {Format::Sql, "sql", "SQL text", "sql", true, false, false, Auto, false, true},
        {Format::Table, "table", "Text table", "txt", false, false, true, Text, true, false},
        {Format::Xlsx, "xlsx", "Excel (XLSX)", "xlsx", true, true, false, Auto, false, true},
    };
    return f;
}

const FormatInfo &formatInfo(Format format) {
    for (const FormatInfo &f : formats())
        if (f.format == format) return f;
    return formats().front();
}

std::optional<Format> formatNamed(const std::string &name) {
    for (const FormatInfo &f : formats())
        if (name == f.name) return f.format;
    return std::nullopt;
}

const std::vector<CodePageInfo> &codePages() {
    static const std::vector<CodePageInfo> pages = {
        {"cp437", "DOS United States (code page 437)"},
        {"cp850", "DOS Western Europe (code page 850)"},
        {"cp1252", "Windows Western (code page 1252)"},
        {"latin1", "ISO 8859-1 (Latin-1)"},
        {"raw", "the bytes as they are, not converted"},
    };
    return pages;
}

} // namespace fcdb::host

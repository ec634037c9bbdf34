// The checks that combine a request's options, for every front end.
#include "fcdbhost/Jobs.h"

#include "fcdbhost/Platform.h"

#include <algorithm>
#include <system_error>

namespace fcdb::host {
namespace fs = std::filesystem;

bool namesFolder(const std::string &output) {
    if (output.empty()) return false;
    const char last = output.back();
    std::error_code ec;
    return last == '/' || last == static_cast<char>(fs::path::preferred_separator) ||
           fs::is_directory(pathFromUtf8(output), ec);
}

namespace {

// "csv, tsv and table": the formats that can do something.
std::string namesTaking(bool FormatInfo::*can) {
    std::vector<std::string> names;
    for (const FormatInfo &f : formats())
        if (f.*can) names.push_back(f.name);
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

std::string checkExport(Request &r) {
    if (r.excel) {
        if (r.formatGiven && r.format != Format::Csv)
            return std::string("--excel writes CSV; it cannot be used with -f ") + formatInfo(r.format).name;
        r.format = Format::Csv;
        r.bom = true;
    }
    const FormatInfo &f = formatInfo(r.format);
    const bool raw = r.encoding == "raw";
    if (raw && f.needsUtf8)
        return std::string("--encoding raw cannot be used with -f ") + f.name + ", which holds UTF-8 text only";
    if (raw && r.bom)
        return std::string(r.excel ? "--excel" : "--bom") +
               " marks the text as UTF-8; it cannot be used with --encoding raw";
    if (r.bom && !f.takesBom) return "--bom is for " + namesTaking(&FormatInfo::takesBom) + "; not for -f " + f.name;
    if (r.delimiter != 0 && r.format != Format::Csv)
        return std::string("--delimiter is for csv; not for -f ") + f.name;
    if (r.delimiter != 0 && kDelimiters.find(r.delimiter) == std::string_view::npos)
        return "the delimiter is one of , ; | : and tab";
    if (!r.header && !f.headerRow) return "--no-header is for " + namesTaking(&FormatInfo::headerRow) + "; not for -f " + f.name;
    for (const std::string &c : r.columns)
        if (c.empty()) return "--columns names a column by its name, its key or its position from 1; one is empty";
    if ((r.width || !r.cut) && r.format != Format::Table)
        return std::string(r.width ? "--width" : "--no-cut") + " is for -f table; not for -f " + f.name;
    if (r.width && !r.cut) return "--width cuts values at a width, --no-cut never cuts them: give one of them";
    if (r.width && *r.width == 0) return "--width is at least 1";
    if (!r.table.empty() && !f.namedTables)
        return "--table is for " + namesTaking(&FormatInfo::namedTables) + "; not for -f " + f.name;
    if (!r.table.empty() && r.inputs.size() > 1) return "--table names the table of one input; several were given";
    if ((r.append || r.replaceTable) && r.format != Format::Sqlite)
        return std::string(r.append ? "--append" : "--replace-table") + " is for -f sqlite; not for -f " + f.name;
    if (r.replaceTable && !r.append) return "--replace-table goes with --append";
    if (r.append && r.force)
        return "--append adds to the file, --force replaces it: give one of them";
    if (r.output == "-") r.output.clear();
    if (r.append && (r.output.empty() || namesFolder(r.output)))
        return "--append adds to a SQLite file: give it with -o FILE";
    if (f.ownFile && r.output.empty() && r.streamIsTerminal)
        return std::string("-f ") + f.name +
               " writes a binary file, which a terminal cannot show; give -o FILE, or send standard output to a file";
    if (r.inputs.size() > 1 && r.output.empty() && !f.ownFile)
        return "several files need -o, a folder to write one output per input into";
    if (r.inputs.size() > 1 && !f.ownFile && !namesFolder(r.output))
        return "several files need -o to name a folder: an existing one, or a path ending in /";
    return {};
}

} // namespace

std::string checkRequest(Request &r) {
    if (r.inputs.empty()) return "name at least one database file";
    const auto fromStandardInput = std::count(r.inputs.begin(), r.inputs.end(), kStandardInput);
    if (fromStandardInput > 1) return "standard input (-) can be read only once; name it once";
    if (fromStandardInput > 0 && r.standardInputIsTerminal)
        return "standard input is a terminal; send a database into it (fcdb " +
               std::string(r.command == Command::Info ? "info" : "export") + " - < FILE), or name the file";
    const auto &pages = codePages();
    if (std::none_of(pages.begin(), pages.end(), [&](const CodePageInfo &p) { return r.encoding == p.name; }))
        return "unknown encoding " + r.encoding;
    if (r.centuryPivot < 0 || r.centuryPivot > 100) return "the century pivot is a year from 0 to 100";
    r.jobs = std::max(1u, r.jobs);
    if (r.command == Command::Info)
        return r.json && r.encoding == "raw"
                   ? "--encoding raw cannot be used with --json, which holds UTF-8 text only"
                   : std::string();
    return checkExport(r);
}

} // namespace fcdb::host

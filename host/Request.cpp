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
    if (r.output == "-") r.output.clear();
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

// fcdb: the command line over the host core. It parses the command line,
// checks what no single option can, and hands the work to the core.
//
//   fcdb export [-f csv|tsv|jsonl|sqlite|table|xlsx] [-o OUT] [--encoding ...]
//               [--types auto|text] [--century-pivot N] [--bom | --excel]
//               [--salvage | --salvage-always] [--report R] FILE...
//   fcdb info [--json] [--century-pivot N] [--salvage | --salvage-always] [--report R] FILE...
//   fcdb --version
//
// Exit status: 0 when all went well, 1 when a file could not be converted
// (or the filter could not be loaded), 2 for bad usage.
#include "fcdbhost/Batch.h"
#include "fcdbhost/Jobs.h"
#include "fcdbhost/CodePage.h"
#include "fcdbhost/Filter.h"
#include "fcdbhost/Writers.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#ifndef FCDB_VERSION
#define FCDB_VERSION "unknown"
#endif

namespace {

using namespace fcdb::host;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int usageError(const CLI::App &app, const std::string &what) {
    std::fprintf(stderr, "fcdb: %s\n\n%s", what.c_str(), app.help().c_str());
    return kExitUsage;
}

std::vector<std::string> formatNames() {
    std::vector<std::string> names;
    for (const FormatInfo &f : formats()) names.push_back(f.name);
    return names;
}

// --salvage, --salvage-always and --report, the same for both commands.
struct SalvageFlags {
    bool refused = false;
    bool always = false;
    void add(CLI::App *command, SalvageOptions &options) {
        command->add_flag("--salvage", refused,
                          "When the filter refuses a file, rebuild the database from what is intact in it and read "
                          "that; what was lost is told on standard error");
        command->add_flag("--salvage-always", always,
                          "Rebuild every database from its intact blocks, also one the filter reads as it is");
        command->add_option("--report", options.report,
                            "Write a JSON line per input to this file: size, SHA-256, format, fields, records "
                            "delivered and lost, warnings, versions");
    }
    void apply(SalvageOptions &options) const {
        options.mode = always ? SalvageOptions::Mode::Always
                              : refused ? SalvageOptions::Mode::Refused : SalvageOptions::Mode::Off;
        options.toolVersion = FCDB_VERSION;
    }
};

int run(int argc, char **argv) {
    prepareStandardStreams();
    CLI::App app{"Reads First Choice database files (.FOL) through the fcdb filter and converts them.", "fcdb"};
    app.require_subcommand(0, 1);
    app.fallthrough();
    app.allow_windows_style_options(false);   // on Windows too: /data/x.FOL is a file, not an option
    std::string filterPath;
    bool showVersion = false;
    app.add_option("--filter", filterPath, "The filter library to load (default: next to fcdb, or in ../lib/fcdb or ../lib)");
    app.add_flag("--version", showVersion, "Print fcdb's version and the filter's identifier and build date");

    const std::string encodingHelp = "The database's DOS code page, converted to UTF-8 (raw: the bytes as they are";
    std::string encoding = CodePage::names().front();
    std::string formatName = "csv";
    ExportOptions exportOptions;
    exportOptions.jobs = defaultJobs();
    CLI::App *exportCommand = app.add_subcommand("export", "Convert databases to CSV, TSV, JSON Lines, SQLite, XLSX or a table");
    exportCommand->add_option("-f,--format", formatName, "Output format")
        ->check(CLI::IsMember(formatNames()))
        ->capture_default_str();
    exportCommand->add_option("-o,--output", exportOptions.output,
                              "Output file; or a folder (an existing one, or a path ending in /) for one output per "
                              "input, named after it. Default: standard output");
    exportCommand->add_option("--encoding", encoding, encodingHelp + "; csv, tsv and table only)")
        ->check(CLI::IsMember(CodePage::names()))
        ->capture_default_str();
    exportCommand->add_flag("--force", exportOptions.force, "Replace output files (and the report) that exist");
    exportCommand->add_option("-j,--jobs", exportOptions.jobs, "Files converted at once (default: the processors)")
        ->check(CLI::Range(1, 1024));
    std::string typesName;
    exportCommand->add_option("--types", typesName,
                              "auto: numbers, dates and yes/no values as such where a whole column holds them; "
                              "text: every value as typed. Default: auto for xlsx and sqlite, text for the others")
        ->check(CLI::IsMember({"auto", "text"}));
    const std::string pivotHelp =
        "Two-digit years below this are 20yy, the others 19yy (0: all 19yy, 100: all 20yy)";
    exportCommand->add_option("--century-pivot", exportOptions.centuryPivot, pivotHelp)
        ->check(CLI::Range(0, 100))
        ->capture_default_str();
    exportCommand->add_flag("--bom", exportOptions.bom, "Start the text with a UTF-8 byte-order mark (csv, tsv, table)");
    bool excel = false;
    exportCommand->add_flag("--excel", excel, "CSV for spreadsheets: a UTF-8 byte-order mark, CRLF, commas");
    SalvageFlags exportSalvage;
    exportSalvage.add(exportCommand, exportOptions.salvage);
    exportCommand->add_option("FILE", exportOptions.files, "First Choice database files")->required();

    InfoOptions infoOptions;
    infoOptions.jobs = defaultJobs();
    CLI::App *infoCommand =
        app.add_subcommand("info", "Show each database's format, fields (name, display width, type) and records");
    infoCommand->add_flag("--json", infoOptions.json, "Print one JSON array, an object per file, for scripts");
    infoCommand->add_option("--encoding", encoding, encodingHelp + "; not with --json)")
        ->check(CLI::IsMember(CodePage::names()))
        ->capture_default_str();
    infoCommand->add_option("-j,--jobs", infoOptions.jobs, "Files read at once (default: the processors)")
        ->check(CLI::Range(1, 1024));
    infoCommand->add_option("--century-pivot", infoOptions.centuryPivot, pivotHelp)
        ->check(CLI::Range(0, 100))
        ->capture_default_str();
    SalvageFlags infoSalvage;
    infoSalvage.add(infoCommand, infoOptions.salvage);
    infoCommand->add_flag("--force", infoOptions.force, "Replace the report if it exists");
    infoCommand->add_option("FILE", infoOptions.files, "First Choice database files")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        return usageError(app, e.what());
    }

    if (!showVersion && !exportCommand->parsed() && !infoCommand->parsed())
        return usageError(app, "say what to do: export or info");

    exportSalvage.apply(exportOptions.salvage);
    infoSalvage.apply(infoOptions.salvage);
    // The checks no single option can make.
    const bool raw = encoding == "raw";
    if (exportCommand->parsed()) {
        exportOptions.format = *formatNamed(formatName);
        if (excel) {
            if (exportCommand->count("--format") > 0 && exportOptions.format != Format::Csv)
                return usageError(app, "--excel writes CSV; it cannot be used with -f " + formatName);
            exportOptions.format = Format::Csv;
            exportOptions.bom = true;
        }
        const FormatInfo &f = formatInfo(exportOptions.format);
        if (!typesName.empty()) exportOptions.types = typesName == "auto" ? TypesMode::Auto : TypesMode::Text;
        if (raw && f.needsUtf8)
            return usageError(app, std::string("--encoding raw cannot be used with -f ") + f.name +
                                       ", which holds UTF-8 text only");
        if (raw && exportOptions.bom)
            return usageError(app, std::string(excel ? "--excel" : "--bom") +
                                       " marks the text as UTF-8; it cannot be used with --encoding raw");
        if (exportOptions.bom && (f.ownFile || exportOptions.format == Format::Jsonl))
            return usageError(app, std::string("--bom is for csv, tsv and table; not for -f ") + f.name);
        if (f.ownFile && exportOptions.output.empty())
            return usageError(app, std::string("-f ") + f.name + " needs -o, the file (or folder) to write");
        if (exportOptions.files.size() > 1 && exportOptions.output.empty())
            return usageError(app, "several files need -o, a folder to write one output per input into");
        if (exportOptions.files.size() > 1 && !f.ownFile && !namesFolder(exportOptions.output))
            return usageError(app, "several files need -o to name a folder: an existing one, or a path ending in /");
    }
    if (infoCommand->parsed() && raw && infoOptions.json)
        return usageError(app, "--encoding raw cannot be used with --json, which holds UTF-8 text only");

    std::string error;
    const auto filter = Filter::find(filterPath, error);
    if (showVersion) {
        std::printf("fcdb %s\n", FCDB_VERSION);
        if (!filter) {
            std::fprintf(stderr, "fcdb: %s\n", error.c_str());
            return kExitFailed;
        }
        std::printf("filter %u, built %s %s (%s)\n", filter->identifier(), filter->buildDate().c_str(),
                    filter->buildTime().c_str(), utf8FromPath(filter->path()).c_str());
        return 0;
    }
    if (!filter) {
        std::fprintf(stderr, "fcdb: %s\n", error.c_str());
        return kExitFailed;
    }
    const auto page = CodePage::named(encoding, error);
    if (!page) {
        std::fprintf(stderr, "fcdb: %s\n", error.c_str());
        return kExitFailed;
    }
    if (exportCommand->parsed()) return runExport(*filter, *page, exportOptions);
    return runInfo(*filter, *page, infoOptions);
}

} // namespace

#if defined(_WIN32)
// Windows gives the arguments in UTF-16 (wmain, linked with -municode); the
// core takes every name in UTF-8.
int wmain(int argc, wchar_t **wideArgv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(utf8FromWide(wideArgv[i]));
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return run(argc, argv.data());
}
#else
int main(int argc, char **argv) { return run(argc, argv); }
#endif

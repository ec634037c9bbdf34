// fcdb: the command line over the host core. It parses the command line into
// the core's request, hands the work to the core, and says what the core's
// events tell (Messages.h).
//
//   fcdb export [-f csv|tsv|jsonl|sqlite|table|xlsx] [-o OUT] [--encoding ...]
//               [--types auto|text] [--century-pivot N] [--bom | --excel]
//               [--salvage | --salvage-always] [--report R] FILE...
//   fcdb info [--json] [--century-pivot N] [--salvage | --salvage-always] [--report R] FILE...
//   fcdb --version
//
// Exit status: 0 when all went well, 1 when a file could not be converted
// (or the filter could not be loaded), 2 for bad usage.
#include "Completion.h"
#include "Messages.h"
#include "Terminal.h"

#include "fcdbhost/Batch.h"
#include "fcdbhost/Filter.h"
#include "fcdbhost/Jobs.h"
#include "fcdbhost/Platform.h"
#include "fcdbhost/Registry.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// Bad usage: the reason, and where the rest is (`command` empty: fcdb's own
// help).
int usageError(const std::string &command, const std::string &what) {
    const std::string more = command.empty() ? "fcdb --help" : "fcdb " + command + " --help";
    std::fprintf(stderr, "fcdb: %s\nRun '%s' for more.\n", what.c_str(), more.c_str());
    return kExitUsage;
}

const std::vector<std::string> kCommands = {"export", "info", "help", "completion"};

// The number of single-character edits from `a` to `b`.
size_t editDistance(const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The command a mistyped word is nearest to, or empty when none is near.
std::string nearestCommand(const std::string &word) {
    std::string best;
    size_t bestDistance = 3;   // more edits than this is another word
    for (const std::string &c : kCommands) {
        const size_t d = editDistance(word, c);
        if (d < bestDistance || (!word.empty() && c.rfind(word, 0) == 0)) {
            best = c;
            bestDistance = c.rfind(word, 0) == 0 ? 0 : d;
        }
    }
    return best;
}

// The command that argv names first, or empty: the first word that is not
// an option (nor --filter's value).
std::string commandWord(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--filter") {
            ++i;
            continue;
        }
        if (!arg.empty() && arg[0] != '-') return arg;
    }
    return {};
}

std::vector<std::string> formatNames() {
    std::vector<std::string> names;
    for (const FormatInfo &f : formats()) names.push_back(f.name);
    return names;
}

std::vector<std::string> codePageNames() {
    std::vector<std::string> names;
    for (const CodePageInfo &p : codePages()) names.push_back(p.name);
    return names;
}

// "CSV, TSV, JSON Lines, SQLite, Excel (XLSX) or a text table".
std::string formatTitles() {
    std::string text;
    for (size_t i = 0; i < formats().size(); ++i) {
        const FormatInfo &f = formats()[i];
        text += (i == 0 ? "" : i + 1 == formats().size() ? " or " : ", ") +
                (f.format == Format::Table ? std::string("a text table") : std::string(f.title));
    }
    return text;
}

// What the shell completes, from the options as they are defined: the values
// an option takes by its long name.
fcdb::cli::Completion completionOf(const CLI::App &app) {
    auto valuesOf = [](const std::string &name) -> std::vector<std::string> {
        if (name == "format") return formatNames();
        if (name == "encoding") return codePageNames();
        if (name == "types") return {"auto", "text"};
        if (name == "delimiter") return {";", "|", ":", "tab", ","};
        return {};
    };
    auto optionsOf = [&](const CLI::App &command) {
        std::vector<fcdb::cli::CompletedOption> options;
        for (const CLI::Option *o : command.get_options()) {
            if (o->get_positional()) continue;
            fcdb::cli::CompletedOption c;
            for (const std::string &n : o->get_snames()) c.names.push_back("-" + n);
            for (const std::string &n : o->get_lnames()) c.names.push_back("--" + n);
            c.takesValue = o->get_expected_max() > 0;
            const std::string name = o->get_lnames().empty() ? "" : o->get_lnames().front();
            c.values = valuesOf(name);
            c.file = name == "output" || name == "report" || name == "filter";
            options.push_back(c);
        }
        return options;
    };
    fcdb::cli::Completion completion;
    completion.options = optionsOf(app);
    for (const CLI::App *command : app.get_subcommands([](const CLI::App *) { return true; })) {
        fcdb::cli::CompletedCommand c{command->get_name(), command->get_description(), optionsOf(*command), false, {}};
        c.databases = c.name == "export" || c.name == "info";
        if (c.name == "help") c.words = {"export", "info", "completion"};
        if (c.name == "completion") c.words = fcdb::cli::completionShells();
        completion.commands.push_back(c);
    }
    return completion;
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
    fcdb::cli::prepareStandardStreams();
    CLI::App app{"Reads First Choice database files (.FOL) through the fcdb filter and converts them.", "fcdb"};
    app.require_subcommand(0, 1);
    app.fallthrough();
    app.allow_windows_style_options(false);   // on Windows too: /data/x.FOL is a file, not an option
    std::string filterPath;
    bool showVersion = false;
    app.add_option("--filter", filterPath,
                   "The filter library to load (default: next to fcdb, or in ../lib/fcdb or ../lib)");
    app.add_flag("-V,--version", showVersion, "Print fcdb's version and the filter's identifier and build date");

    const std::string encodingHelp = "The database's DOS code page, converted to UTF-8 (raw: the bytes as they are";
    std::string encoding = codePages().front().name;
    std::string formatName = "csv";
    Request exportOptions;
    exportOptions.jobs = defaultJobs();
    CLI::App *exportCommand = app.add_subcommand("export", "Convert databases to " + formatTitles());
    exportCommand->add_option("-f,--format", formatName, "Output format")
        ->check(CLI::IsMember(formatNames()))
        ->capture_default_str();
    exportCommand->add_option("-o,--output", exportOptions.output,
                              "Output file; or a folder (an existing one, or a path ending in /) for one output per "
                              "input, named after it. Default: standard output");
    exportCommand->add_option("--encoding", encoding, encodingHelp + "; csv, tsv and table only)")
        ->check(CLI::IsMember(codePageNames()))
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
    exportCommand->add_flag("--bom", exportOptions.bom,
                            "Start the text with a UTF-8 byte-order mark (csv, tsv, table)");
    exportCommand->add_flag("--excel", exportOptions.excel,
                            "CSV for spreadsheets: a UTF-8 byte-order mark, CRLF, commas");
    std::string delimiter;
    exportCommand->add_option("-d,--delimiter", delimiter, "CSV's separator instead of the comma: ; | : or tab");
    bool noHeader = false;
    exportCommand->add_flag("--no-header", noHeader, "Leave out the header row (csv, tsv, table)");
    exportCommand->add_option("-c,--columns", exportOptions.columns,
                              "The columns to write, in this order, by key, name or number from 1 (-c Name,3)")
        ->delimiter(',');
    exportCommand->add_option("--skip", exportOptions.skip, "Pass over the first N records");
    uint64_t limit = 0;
    exportCommand->add_option("--limit", limit, "Write at most N records (after those --skip passes over)");
    uint32_t width = 0;
    exportCommand->add_option("--width", width, "Table columns N characters wide (or their key's width); values cut there")
        ->check(CLI::Range(1, 100000));
    bool noCut = false;
    exportCommand->add_flag("--no-cut", noCut, "Table columns as wide as their widest value; nothing cut");
    exportCommand->add_option("--table", exportOptions.table,
                              "The name of the table (sqlite, sql) or sheet (xlsx) of the one input");
    exportCommand->add_flag("--append", exportOptions.append,
                            "Add the tables to the SQLite file -o names when it exists, in place, in one transaction");
    exportCommand->add_flag("--replace-table", exportOptions.replaceTable,
                            "With --append: replace a table of the same name that the file has");
    bool quiet = false;
    exportCommand->add_flag("-q,--quiet", quiet, "No summary line after a batch of several files");
    SalvageFlags exportSalvage;
    exportSalvage.add(exportCommand, exportOptions.salvage);
    exportCommand->add_option("FILE", exportOptions.inputs, "First Choice database files; - for standard input")->required();

    Request infoOptions;
    infoOptions.command = Command::Info;
    infoOptions.jobs = defaultJobs();
    CLI::App *infoCommand =
        app.add_subcommand("info", "Show each database's format, fields (name, display width, type) and records");
    infoCommand->add_flag("--json", infoOptions.json, "Print one JSON array, an object per file, for scripts");
    infoCommand->add_option("--encoding", encoding, encodingHelp + "; not with --json)")
        ->check(CLI::IsMember(codePageNames()))
        ->capture_default_str();
    infoCommand->add_option("-j,--jobs", infoOptions.jobs, "Files read at once (default: the processors)")
        ->check(CLI::Range(1, 1024));
    infoCommand->add_option("--century-pivot", infoOptions.centuryPivot, pivotHelp)
        ->check(CLI::Range(0, 100))
        ->capture_default_str();
    infoCommand->add_flag("-q,--quiet", quiet, "No summary line after several files");
    SalvageFlags infoSalvage;
    infoSalvage.add(infoCommand, infoOptions.salvage);
    infoCommand->add_flag("--force", infoOptions.force, "Replace the report if it exists");
    infoCommand->add_option("FILE", infoOptions.inputs, "First Choice database files; - for standard input")->required();

    CLI::App *completionCommand =
        app.add_subcommand("completion", "Print a shell completion script (bash, zsh or fish)");
    std::string shell;
    completionCommand->add_option("SHELL", shell, "bash, zsh or fish")
        ->check(CLI::IsMember(fcdb::cli::completionShells()))
        ->required();

    CLI::App *helpCommand = app.add_subcommand("help", "Show the help of fcdb, or of a command");
    std::string helpOf;
    helpCommand->add_option("COMMAND", helpOf, "export, info or completion");

    const std::string word = commandWord(argc, argv);
    if (!word.empty() && std::find(kCommands.begin(), kCommands.end(), word) == kCommands.end()) {
        const std::string near = nearestCommand(word);
        const std::string advice = near.empty() ? "; the commands are export and info" : "; did you mean '" + near + "'?";
        return usageError("", "unknown command '" + word + "'" + advice);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        return usageError(word == "help" ? "" : word, e.what());
    }
    if (completionCommand->parsed()) {
        std::fputs(fcdb::cli::completionScript(shell, completionOf(app)).c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : kExitFailed;
    }
    if (helpCommand->parsed()) {
        CLI::App *of = helpOf.empty()            ? &app
                       : helpOf == "export"     ? exportCommand
                       : helpOf == "info"       ? infoCommand
                       : helpOf == "completion" ? completionCommand
                                                : nullptr;
        if (of == nullptr) return usageError("", "no command '" + helpOf + "'; the commands are export and info");
        std::fputs(of->help().c_str(), stdout);
        return 0;
    }

    if (!showVersion && !exportCommand->parsed() && !infoCommand->parsed())
        return usageError("", "say what to do: export or info");

    exportSalvage.apply(exportOptions.salvage);
    infoSalvage.apply(infoOptions.salvage);
    Request &request = exportCommand->parsed() ? exportOptions : infoOptions;
    request.encoding = encoding;
    request.streamIsTerminal = fcdb::cli::standardOutputIsTerminal();
    request.standardInputIsTerminal = fcdb::cli::standardInputIsTerminal();
    if (exportCommand->parsed()) {
        exportOptions.format = *formatNamed(formatName);
        exportOptions.formatGiven = exportCommand->count("--format") > 0;
        if (!typesName.empty()) exportOptions.types = typesName == "auto" ? TypesMode::Auto : TypesMode::Text;
        exportOptions.header = !noHeader;
        exportOptions.cut = !noCut;
        if (exportCommand->count("--limit") > 0) exportOptions.limit = limit;
        if (exportCommand->count("--width") > 0) exportOptions.width = width;
        if (!delimiter.empty()) {
            // A tab is hard to type: "tab" and "\t" say it.
            if (delimiter == "tab" || delimiter == "\\t") delimiter = "\t";
            if (delimiter.size() != 1) return usageError(word, "the delimiter is one character: ; | : or tab");
            exportOptions.delimiter = delimiter[0];
        }
    }
    if (!showVersion) {
        if (const std::string problem = checkRequest(request); !problem.empty()) return usageError(word, problem);
    }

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
    using Info = fcdb::cli::Messages::Info;
    const bool exporting = exportCommand->parsed();
    fcdb::cli::Messages messages(fcdb::cli::standardErrorIsTerminal(),
                                 exporting ? Info::None : infoOptions.json ? Info::Json : Info::Text, request.inputs);
    // An export's standard output is the writers' alone, and they hand it
    // whole blocks: without a buffer of its own each goes in one system call.
    if (exporting) std::setvbuf(stdout, nullptr, _IONBF, 0);
    const JobResult result = exporting ? runExport(*filter, request, messages, stdout, stdin)
                                       : runInfo(*filter, request, messages, stdin);
    if (result.outcome == JobResult::Outcome::BadRequest) return usageError(word, result.problem);
    const bool printed = messages.finish();
    if (request.inputs.size() > 1 && !quiet) messages.summary(result);
    if (!printed) std::fprintf(stderr, "fcdb: cannot write standard output: %s\n", std::strerror(errno));
    return result.outcome == JobResult::Outcome::Done && printed ? 0 : kExitFailed;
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

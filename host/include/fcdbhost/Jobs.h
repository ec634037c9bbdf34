// The jobs every front end runs: one request type, its checks, and the two
// jobs (export, info), which take a request and an event sink and return a
// result. The core never prints: what a job has to say comes as events
// (fcdbhost/Events.h), the data it writes goes to files or to the stream the
// caller gives.
#ifndef FCDB_HOST_JOBS_H
#define FCDB_HOST_JOBS_H

#include "fcdbhost/Events.h"
#include "fcdbhost/Filter.h"
#include "fcdbhost/Input.h"
#include "fcdbhost/Registry.h"
#include "fcdbhost/Types.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fcdb::host {

enum class Command { Export, Info };

struct Request {
    Command command = Command::Export;
    std::vector<std::string> inputs;   // file names in UTF-8, as the user gave them; "-": standard input
    bool standardInputIsTerminal = false;   // the caller's standard input is a terminal (no database comes from there)
    std::string encoding = "cp437";    // one of codePages()
    int centuryPivot = kDefaultCenturyPivot;
    unsigned jobs = 1;                 // files worked on at once
    SalvageOptions salvage;            // with the reading report
    bool force = false;                // replace outputs (and the report) that exist

    // export
    Format format = Format::Csv;
    bool formatGiven = false;          // the format was asked for, not taken by default
    std::string output;                // a file, or a folder (namesFolder); empty or "-": the caller's stream
    bool streamIsTerminal = false;     // the caller's stream is a terminal (no binary format goes there)
    std::optional<TypesMode> types;    // unset: the format's own (FormatInfo::types)
    bool bom = false;                  // start the text with a UTF-8 byte-order mark
    bool excel = false;                // CSV for spreadsheets: a byte-order mark, CRLF, commas
    char delimiter = 0;                // CSV's separator (kDelimiters); 0: a comma
    bool header = true;                // the header row of the formats that have one (FormatInfo::headerRow)
    std::vector<std::string> columns;  // the columns written, in this order, by key, name or 1-based number; empty: all
    uint64_t skip = 0;                 // records passed over first
    std::optional<uint64_t> limit;     // at most this many records written after them
    std::optional<uint32_t> width;     // table: every column this wide (or its key's width); unset: the field's
    bool cut = true;                   // table: values wider than the column cut with a marker (false: columns as
                                       // wide as their widest value)
    std::string table;                 // the name of the table (or sheet) written, for one input; empty: the file's
    bool append = false;               // sqlite: add the tables to the output file when it exists, in place
    bool replaceTable = false;         // with append: a table of the same name already there is replaced

    // info
    bool json = false;                 // the description will be rendered as JSON (UTF-8 only)
};

// The separators CSV takes besides its comma.
inline constexpr std::string_view kDelimiters = ",;|\t:";

// The checks that no single option can make, the same for every front end.
// Empty when the request can be run, else the reason, for a person. Settles
// what the request implies (excel: CSV with a byte-order mark).
std::string checkRequest(Request &request);

// True when `output` names a folder: an existing one, or a path ending in a
// separator (created when missing).
bool namesFolder(const std::string &output);

struct JobResult {
    enum class Outcome {
        Done,         // every input went well (warnings may have come)
        Failed,       // at least one input, or the job, did not
        BadRequest,   // checkRequest refused it (see problem); nothing was done
    };
    Outcome outcome = Outcome::Done;
    std::string problem;               // BadRequest: why
    size_t converted = 0;              // inputs read and written (or described) as they are
    size_t salvaged = 0;               // inputs rebuilt by salvage and then read
    size_t refused = 0;                // inputs that are no database that can be read
    size_t failed = 0;                 // inputs that failed for another reason
    std::vector<std::string> outputs;  // the output files written, in UTF-8
};

// fcdb export. Without an output, the text goes to `standardOutput`; the
// input "-" is read from `standardInput`.
JobResult runExport(const Filter &filter, const Request &request, EventSink &events,
                    std::FILE *standardOutput = nullptr, std::FILE *standardInput = nullptr);

// fcdb info: a Described event per database read.
JobResult runInfo(const Filter &filter, const Request &request, EventSink &events,
                  std::FILE *standardInput = nullptr);

} // namespace fcdb::host

#endif

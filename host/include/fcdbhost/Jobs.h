// The commands, once their options have been checked. Each answers the exit
// status: 0 when every file went well, 1 when any did not.
#ifndef FCDB_HOST_COMMANDS_H
#define FCDB_HOST_COMMANDS_H

#include "fcdbhost/CodePage.h"
#include "fcdbhost/Filter.h"
#include "fcdbhost/Writers.h"

#include <string>
#include <vector>

namespace fcdb::host {

// Salvage (a database rebuilt from what is intact in it) and the reading
// report, for both commands.
struct SalvageOptions {
    enum class Mode {
        Off,
        Refused,   // files the filter refuses
        Always,    // every file, also one the filter reads as it is
    };
    Mode mode = Mode::Off;
    std::string report;              // a JSON line per input into this file; empty: none
    std::string toolVersion;         // the front end's version, for the report
};

struct ExportOptions {
    Format format = Format::Csv;
    std::string output;              // empty: standard output
    bool force = false;              // also replaces the report
    unsigned jobs = 1;
    std::vector<std::string> files;
    SalvageOptions salvage;
};

// True when `output` names a folder: an existing one, or a path ending in a
// separator (created when missing).
bool namesFolder(const std::string &output);

int runExport(const Filter &filter, const CodePage &page, const ExportOptions &options);

struct InfoOptions {
    bool json = false;
    unsigned jobs = 1;
    std::vector<std::string> files;
    SalvageOptions salvage;
    bool force = false;              // replaces the report
};

int runInfo(const Filter &filter, const CodePage &page, const InfoOptions &options);

} // namespace fcdb::host

#endif

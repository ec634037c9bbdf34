// The commands, once their options have been checked. Each answers the exit
// status: 0 when every file went well, 1 when any did not.
#ifndef FCDB_HOST_COMMANDS_H
#define FCDB_HOST_COMMANDS_H

#include "fcdbhost/CodePage.h"
#include "fcdbhost/Filter.h"
#include "fcdbhost/Input.h"
#include "fcdbhost/Types.h"
#include "fcdbhost/Writers.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fcdb::host {

// Told now and then while a file is read: the file, and its records read so far.
using Progress = std::function<void(const std::string &file, uint64_t records)>;

struct ExportOptions {
    Format format = Format::Csv;
    std::string output;              // empty: standard output
    bool force = false;              // also replaces the report
    unsigned jobs = 1;
    std::vector<std::string> files;
    std::optional<TypesMode> types;  // unset: the format's own (FormatInfo::types)
    int centuryPivot = kDefaultCenturyPivot;
    bool bom = false;                // text formats: start with a UTF-8 byte-order mark
    Progress progress;               // may be empty; called from the threads that read
    SalvageOptions salvage;
};

// True when `output` names a folder: an existing one, or a path ending in a
// separator (created when missing).
bool namesFolder(const std::string &output);

int runExport(const Filter &filter, const CodePage &page, const ExportOptions &options);

struct InfoOptions {
    bool json = false;
    int centuryPivot = kDefaultCenturyPivot;
    unsigned jobs = 1;
    std::vector<std::string> files;
    SalvageOptions salvage;
    bool force = false;              // replaces the report
};

int runInfo(const Filter &filter, const CodePage &page, const InfoOptions &options);

} // namespace fcdb::host

#endif

// What `fcdb info` tells about one database: its format, its columns (names
// in UTF-8, unique keys, display widths) and its number of records; and, for
// a front end that shows a preview, its first records as text.
#ifndef FCDB_HOST_DESCRIBE_H
#define FCDB_HOST_DESCRIBE_H

#include "fcdbhost/Batch.h"
#include "fcdbhost/CodePage.h"
#include "fcdbhost/Filter.h"
#include "fcdbhost/Input.h"
#include "fcdbhost/Types.h"
#include "fcdbhost/Writers.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace fcdb::host {

struct Description {
    TableHead head;
    uint64_t records = 0;
    std::vector<std::vector<std::string>> firstRecords;   // converted with the code page
    OpenedInput opened;                                   // what the opening told, salvage's report among it
};

// Reads `file` through the filter, keeping its first `keep` records and
// finding the type each column takes with --types auto (two-digit years by
// `centuryPivot`); with `salvage`, as openInput does ("-" from
// `standardInput`, as openNamedInput). `events` gets the warnings and the
// failure of the file (a salvage's words among them); false when it could
// not be read completely.
bool describe(const Filter &filter, const CodePage &page, const std::string &file, size_t keep, Description &out,
              FileEvents &events, int centuryPivot = kDefaultCenturyPivot, const SalvageOptions &salvage = {},
              std::FILE *standardInput = nullptr);

// The description as one element of the array `fcdb info --json` prints:
// file, format, records, fields (position, name, key, width, type, the
// type declared in the form; for
// numbers their decimals, separators, sign and format).
nlohmann::ordered_json describeJson(const std::string &file, const Description &d);

// A column's type in short: "text", "date", "yesno", or "number" with its
// format ("number $#,##0.00").
std::string shortTypeName(const ColumnType &type);

} // namespace fcdb::host

#endif

// One input read for a front end: the file as it is, or, when asked, the
// image salvage makes of it (fcdbhost/Salvage.h) read through the filter in
// its place; with what a reading report tells of the file (its size, its
// SHA-256, its layout, what salvage kept and lost).
#ifndef FCDB_HOST_INPUT_H
#define FCDB_HOST_INPUT_H

#include "fcdbhost/Filter.h"
#include "fcdbhost/Salvage.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace fcdb::host {

// Salvage and the reading report, as the commands take them.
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

struct InputReading {
    ReadResult result;                       // of the image when one was read
    std::optional<SalvageReport> salvaged;   // an image was made (with records or not)
    bool loaded = false;                     // read into memory: size, digest and layout are known
    uint64_t size = 0;
    std::string sha256;
    int layout = 0;                          // 2 or 3; 0: not a database
    uint32_t recordsInHeader = 0;
};

// Reads `file` (UTF-8) into each of `passes` in turn, as Filter::read does:
// with salvage Off and no report, straight from the file; else from its
// bytes in memory, and with Refused (a file the filter refuses) or Always
// from the image salvage makes of them.
InputReading readInput(const Filter &filter, const std::string &file, std::initializer_list<RecordSink *> passes,
                       const SalvageOptions &options);

} // namespace fcdb::host

#endif

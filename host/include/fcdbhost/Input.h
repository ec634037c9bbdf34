// The first step of the route from a file to an output: an input opened for
// reading, as it is or, when asked, the image salvage makes of it
// (fcdbhost/Salvage.h) read through the filter in its place; with what a
// reading report tells of the file (its size, its SHA-256, its layout, what
// salvage kept and lost).
#ifndef FCDB_HOST_INPUT_H
#define FCDB_HOST_INPUT_H

#include "fcdbhost/Filter.h"
#include "fcdbhost/Salvage.h"
#include "fcdbformat/FileKind.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fcdb::host {

// Salvage and the reading report, as the jobs take them.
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

struct OpenedInput {
    ReadResult result;                       // of the image when one was read
    std::optional<SalvageReport> salvaged;   // an image was made (with records or not)
    bool loaded = false;                     // read into memory: size, digest and layout are known
    uint64_t size = 0;
    std::string sha256;
    int layout = 0;                          // 2 or 3; 0: not a database
    uint32_t recordsInHeader = 0;
    // When the filter refused the file: what it is by its first bytes, and
    // (without salvage) how many records salvage would give of how many.
    format::Identity identity;
    uint32_t salvageable = 0;
    uint32_t salvageTotal = 0;
    // What the filter would have trusted that the blocks do not bear out
    // (checkTrust): the file was refused for it, never given to the filter.
    std::string damage;
};

// Explains a refusal of the filter (or of salvage) of `bytes`: what the file
// is, and, when `mode` is Off, what salvage would give.
void explainRefusal(std::span<const uint8_t> bytes, SalvageOptions::Mode mode, OpenedInput &opened);

// Tries to read `bytes` (the file's, or salvage's image of them).
using TryRead = std::function<ReadResult(std::span<const uint8_t> bytes)>;

// The salvage decision, the same for every route: with Off, `bytes` are
// read as they are; with Refused, salvage's image of them when the filter
// refuses them or when they are damaged where the filter trusts them
// (checkTrust); with Always, the image in any case. `opened` gets the
// result and what salvage reported.
void readWithSalvage(std::span<const uint8_t> bytes, SalvageOptions::Mode mode, const TryRead &tryRead,
                     OpenedInput &opened);

// Reads `file` (UTF-8) into memory and then into each of `passes` in turn,
// as Filter::read does, as readWithSalvage decides.
// With `streamed`, the file's bytes are those, read beforehand (and taken).
OpenedInput openInput(const Filter &filter, const std::string &file, std::initializer_list<RecordSink *> passes,
                      const SalvageOptions &options, std::vector<uint8_t> *streamed = nullptr);

// The input that names standard input.
inline constexpr const char *kStandardInput = "-";

// The name an input goes by in messages, reports and as a table: "standard
// input" for "-", else the name as given.
std::string inputName(const std::string &input);

// True when `file` is read as a stream: "-", or a pipe or FIFO (a process
// substitution among them), which has no size and can be read only once.
// Any other file that is not a regular file (a device) is refused, as
// openInput refuses it.
bool readAsStream(const std::string &file);

// Opens input `file` as openInput does; one read as a stream is first read
// whole into memory (from `standardInput`, the caller's, for "-"), at most
// kLargestStreamedInput bytes.
OpenedInput openNamedInput(const Filter &filter, const std::string &file, std::FILE *standardInput,
                           std::initializer_list<RecordSink *> passes, const SalvageOptions &options);

} // namespace fcdb::host

#endif

// The host side of the filter: loading the library, and reading one database
// through a FilterProc of its own.
//
// Everything goes through the routine table of VwGetRtns and through
// VwGetInfo; the host installs its in-memory HostIo (a file read at once, or
// bytes it is given) and the output routines (field descriptions, field
// text, breaks) and hands what they receive to a RecordSink, one record at a
// time.
#ifndef FCDB_HOST_FILTER_H
#define FCDB_HOST_FILTER_H

#include "fcdbhost/Platform.h"
#include "fcdbformat/Form.h"
#include "fcdbformat/Layout.h"
#include "fcdbhost/Types.h"
#include "fcdbfilter.h"

#include <array>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace fcdb::host {

// A field as the filter describes it. The name is bytes of the DOS code page.
// The type the user declared is the form's (the filter gives none): read
// from the bytes when they are in memory, None where the form has no mark.
struct Field {
    std::string name;
    uint32_t displayWidth = 0;
    format::DeclaredType declared = format::DeclaredType::None;
};

// Receives a database as the filter delivers it. Values are bytes of the DOS
// code page; every record has exactly one value per field, valid during the
// call to record() only.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    // Each answers false to stop the reading (the sink keeps its own reason).
    virtual bool fields(const std::string &formatName, const std::vector<Field> &fields) = 0;
    virtual bool record(Values values) = 0;
};

// VwStreamOpen's refusals.
constexpr int32_t kNotADatabase = FCDB_OPEN_REFUSED_STRUCTURE;   // not a database, or its blocks are damaged
constexpr int32_t kRuledOut = FCDB_OPEN_REFUSED_HEADER;          // the header rules it out

// The filter's longest value: a value of exactly this many characters may
// have been cut.
constexpr size_t kValueLimit = 1024;
// The format's block numbers are 16-bit words compared as signed values:
// nothing past 32768 blocks of 128 bytes can be reached.
constexpr uint64_t kLargestReachableFile = uint64_t{layout::kReachableBlocks} * layout::kBlockSize;
// The most bytes read from a stream (standard input, a pipe), which has no
// size to look at first: every byte the block numbers reach, and 64 KiB more
// for a copy padded to whole clusters (64 KiB is the largest cluster of the
// disks the program ran on), which reads as the file would, with the
// warning that its end is out of reach. More than that is no database.
constexpr uint64_t kLargestStreamedInput = kLargestReachableFile + (uint64_t{64} << 10);
// The largest file that is read at all: past the reach of block numbers
// only a warning is due, but a file many times that size is no database, and
// reading it would cost its size in memory and time for nothing.
constexpr uint64_t kLargestFileRead = uint64_t{64} << 20;

struct ReadResult {
    enum class Status {
        Done,          // every record delivered
        CannotRead,    // the file cannot be opened or read (see error)
        Refused,       // the filter refused the file (see refusal)
        Stopped,       // the sink asked to stop
        FilterFailed,  // the filter could not set up (no memory)
    };
    Status status = Status::Done;
    int32_t refusal = 0;               // VwStreamOpen's answer when Refused: kNotADatabase or kRuledOut
    std::string error;                 // CannotRead, FilterFailed: the system's reason
    uint64_t fileSize = 0;
    uint64_t records = 0;
    std::set<size_t> fieldsAtLimit;    // fields with a value of kValueLimit characters
};

// Where the filter's record loop stands, as VwGetData copies it out and
// VwSetData takes it back.
using PositionData = std::array<uint8_t, FCDB_POSITIONDATA_SIZE>;

// What a refusal by VwStreamOpen means, for a person.
std::string describeRefusal(int32_t answer);

// A whole database file into memory, with the checks Filter::read makes (a
// folder, a pipe or a device is not read); a file larger than
// kLargestFileRead is refused unread. False and `error` (for a person) when
// it cannot be read.
bool readDatabaseFile(const std::filesystem::path &file, std::vector<uint8_t> &bytes, std::string &error);

// All of `in` to its end, at most `limit` bytes (more: false, and `error`
// says so). False and `error` (for a person) when it cannot be read.
bool readStream(std::FILE *in, std::vector<uint8_t> &bytes, uint64_t limit, std::string &error);

class Filter {
public:
    struct FileIo;   // the bytes behind a reading, defined where it is read
    // Loads the filter library at `path`. Null and `error` set on failure.
    static std::unique_ptr<Filter> load(const std::filesystem::path &path, std::string &error);
    // The filter linked into this program (a build without shared libraries,
    // as in the browser): the same two entry points, found by the linker.
    static std::unique_ptr<Filter> linked(VwGetRtnsFn getRtns, VwGetInfoFn getInfo, std::string &error);
    // Finds and loads the filter: `given` when not empty, else the first of
    // defaultLocations() that exists. Null and `error` (for a person) on failure.
    static std::unique_ptr<Filter> find(const std::string &given, std::string &error);
    // Where the filter is looked for when no path is given: next to the
    // executable, then in ../lib/fcdb (the installed tree) and ../lib.
    static std::vector<std::filesystem::path> defaultLocations();

    const std::filesystem::path &path() const { return path_; }
    uint16_t identifier() const;
    std::string buildDate() const;
    std::string buildTime() const;
    // The routine table, for a host that keeps a database open (Database).
    const FilterRoutines &routines() const { return routines_; }

    // Reads the database at `file` into `sink`. Safe to call from several
    // threads at once: each call has its own FilterProc.
    ReadResult read(const std::filesystem::path &file, RecordSink &sink) const;
    // Reads the database at `file` into each of `passes` in turn, the file
    // read from disk once: for a host that must see every value before it
    // writes one. Stops after a pass that does not end Done; the result is
    // the last pass's.
    ReadResult read(const std::filesystem::path &file, std::initializer_list<RecordSink *> passes) const;
    // The same for a database already in memory (not copied; it must stay
    // alive during the call).
    ReadResult read(std::span<const uint8_t> bytes, RecordSink &sink) const;
    ReadResult read(std::span<const uint8_t> bytes, std::initializer_list<RecordSink *> passes) const;

private:
    Filter() = default;
    static std::unique_ptr<Filter> fromEntryPoints(VwGetRtnsFn getRtns, VwGetInfoFn getInfo, std::string &error);
    std::string infoString(uint16_t query) const;
    ReadResult readPasses(FileIo &io, std::initializer_list<RecordSink *> passes) const;
    void readThrough(FileIo &io, RecordSink &sink, ReadResult &result) const;

    SharedLibrary library_;
    std::filesystem::path path_;
    VwGetInfoFn getInfo_ = nullptr;
    FilterRoutines routines_{};
};

} // namespace fcdb::host

#endif

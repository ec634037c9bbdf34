#include "fcdbhost/Filter.h"

#include "Stream.h"

#include "brevix.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace fcdb::host {
namespace {

constexpr uint16_t kTableVersion = 30;
constexpr uint16_t kInfoIdentifier = VWINFO_FILTER_ID;
constexpr uint16_t kInfoBuildDate = VWINFO_BUILD_DATE;
constexpr uint16_t kInfoBuildTime = VWINFO_BUILD_TIME;
constexpr size_t kInfoAnswerSize = VWINFO_ANSWER_SIZE;
// Host option 112: the filter's scratch size in KiB. We ask for the size the
// filter would take by itself.
constexpr int32_t kOptionScratchKiB = 112;
constexpr uint32_t kScratchKiB = 2;

// A file of up to this size is read into memory at once, and the filter's
// reads and seeks are served from there; a larger one is read as it goes.
constexpr uint64_t kReadAtOnce = uint64_t{64} << 20;

uint64_t sizeOf(const std::filesystem::path &file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

} // namespace

std::string describeRefusal(int32_t answer) {
    switch (answer) {
    case kNotADatabase: return "not a First Choice database, or its block structure is damaged";
    case kRuledOut: return "the database header rules it out: no records, or the blocks it names are missing";
    default: return "refused by the filter (answer " + std::to_string(answer) + ")";
    }
}

std::vector<std::filesystem::path> Filter::defaultLocations() {
    const std::filesystem::path exe = executablePath();
    if (exe.empty()) return {};
    const std::filesystem::path dir = exe.parent_path();
    const std::string name = filterLibraryFileName();
    return {dir / name, dir.parent_path() / "lib" / "fcdb" / name, dir.parent_path() / "lib" / name};
}

std::unique_ptr<Filter> Filter::load(const std::filesystem::path &path, std::string &error) {
    std::string why;
    SharedLibrary library = SharedLibrary::open(path, why);
    if (!library) {
        error = why;
        return nullptr;
    }
    auto getRtns = reinterpret_cast<VwGetRtnsFn>(library.symbol("VwGetRtns"));
    auto getInfo = reinterpret_cast<VwGetInfoFn>(library.symbol("VwGetInfo"));
    if (getRtns == nullptr || getInfo == nullptr) {
        error = "not the filter library: it does not export VwGetRtns and VwGetInfo";
        return nullptr;
    }
    auto filter = fromEntryPoints(getRtns, getInfo, error);
    if (!filter) return nullptr;
    filter->library_ = std::move(library);
    filter->path_ = path;
    return filter;
}

std::unique_ptr<Filter> Filter::linked(VwGetRtnsFn getRtns, VwGetInfoFn getInfo, std::string &error) {
    return fromEntryPoints(getRtns, getInfo, error);
}

std::unique_ptr<Filter> Filter::fromEntryPoints(VwGetRtnsFn getRtns, VwGetInfoFn getInfo, std::string &error) {
    std::unique_ptr<Filter> filter(new Filter);
    getRtns(&filter->routines_, kTableVersion);
    for (int slot : {VWRTN_STREAMOPEN, VWRTN_STREAMSECTION, VWRTN_STREAMREAD, VWRTN_LOCALUP, VWRTN_LOCALDOWN,
                     VWRTN_ALLOCPROC, VWRTN_FREEPROC, VWRTN_SETUSER, VWRTN_SETSORTN, VWRTN_STREAMCLOSE}) {
        if (filter->routines_.slot[slot] == nullptr) {
            error = "its routine table has no entry " + std::to_string(slot);
            return nullptr;
        }
    }
    UTSetGlobalOption(kOptionScratchKiB, &kScratchKiB, sizeof kScratchKiB);
    filter->getInfo_ = getInfo;
    return filter;
}

std::unique_ptr<Filter> Filter::find(const std::string &given, std::string &error) {
    if (!given.empty()) {
        std::string why;
        auto filter = load(pathFromUtf8(given), why);
        if (!filter) error = "cannot load the filter " + given + ": " + why;
        return filter;
    }
    std::string looked;
    for (const auto &candidate : defaultLocations()) {
        std::error_code ec;
        if (!std::filesystem::exists(candidate, ec)) {
            looked += (looked.empty() ? "" : ", ") + utf8FromPath(candidate);
            continue;
        }
        std::string why;
        auto filter = load(candidate, why);
        if (!filter) error = "cannot load the filter " + utf8FromPath(candidate) + ": " + why;
        return filter;
    }
    error = "cannot find the filter library (looked for " + (looked.empty() ? "it next to fcdb" : looked) +
            "); give its path with --filter";
    return nullptr;
}

uint16_t Filter::identifier() const {
    unsigned char answer[kInfoAnswerSize] = {};
    if (getInfo_(answer, kInfoIdentifier) != 1) return 0;
    uint16_t id;
    std::memcpy(&id, answer, sizeof id);
    return id;
}

std::string Filter::infoString(uint16_t query) const {
    char answer[kInfoAnswerSize + 1] = {};
    if (getInfo_(answer, query) != 1) return {};
    return std::string(answer, strnlen(answer, kInfoAnswerSize));
}

std::string Filter::buildDate() const { return infoString(kInfoBuildDate); }
std::string Filter::buildTime() const { return infoString(kInfoBuildTime); }

namespace {

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

// Opens a database file to read it; null and `error` (for a person) when it
// cannot be.
FileHandle openDatabaseFile(const std::filesystem::path &file, std::string &error) {
    FileHandle none(nullptr, &std::fclose);
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) {
        error = std::strerror(EISDIR);
        return none;
    }
    // The seek checks need the file's size: a pipe or device has none.
    if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec)) {
        error = "not a regular file; only files can be read";
        return none;
    }
    errno = 0;
    FileHandle handle(openFile(file, "rb"), &std::fclose);
    if (!handle) error = std::strerror(errno != 0 ? errno : ENOENT);
    return handle;
}

} // namespace

bool readDatabaseFile(const std::filesystem::path &file, std::vector<uint8_t> &bytes, std::string &error) {
    FileHandle handle = openDatabaseFile(file, error);
    if (!handle) return false;
    const uint64_t size = sizeOf(file);
    if (size > kLargestFileRead) {
        error = std::to_string(size >> 20) + " MiB, far more than a database can be: its block numbers reach only " +
                std::to_string(kLargestReachableFile >> 20) + " MiB; nothing was read";
        return false;
    }
    // Room for the whole file at once, not the doublings of a growing buffer
    // (each a fresh allocation to fault in, and a copy).
    bytes.clear();
    bytes.reserve(static_cast<size_t>(size));
    return readStream(handle.get(), bytes, kLargestFileRead, error);
}

bool readStream(std::FILE *in, std::vector<uint8_t> &bytes, uint64_t limit, std::string &error) {
    bytes.clear();
    errno = 0;
    std::vector<uint8_t> chunk(size_t{1} << 16);
    for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0;) {
        if (n > limit - bytes.size()) {
            error = "larger than any database: more than " + std::to_string(limit >> 10) + " KiB came, and the "
                    "block numbers reach only " + std::to_string(kLargestReachableFile >> 20) + " MiB; save it to a "
                    "file to read what they reach";
            return false;
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
    }
    if (std::ferror(in)) {
        error = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

ReadResult Filter::read(const std::filesystem::path &file, RecordSink &sink) const { return read(file, {&sink}); }

ReadResult Filter::read(const std::filesystem::path &file, std::initializer_list<RecordSink *> passes) const {
    ReadResult result;
    FileHandle handle = openDatabaseFile(file, result.error);
    if (!handle) {
        result.status = ReadResult::Status::CannotRead;
        return result;
    }

    FileIo io;
    io.file = handle.get();
    io.size = sizeOf(file);
    if (io.size <= kReadAtOnce) {
        io.bytes.reset(new uint8_t[io.size]);   // not cleared first: read over at once
        if (std::fread(io.bytes.get(), 1, io.size, handle.get()) == io.size) {
            io.file = nullptr;
            io.data = io.bytes.get();
        } else {
            std::rewind(handle.get());
        }
    }
    return readPasses(io, passes);
}

ReadResult Filter::read(std::span<const uint8_t> bytes, RecordSink &sink) const { return read(bytes, {&sink}); }

ReadResult Filter::read(std::span<const uint8_t> bytes, std::initializer_list<RecordSink *> passes) const {
    FileIo io;
    io.data = bytes.data();
    io.size = bytes.size();
    return readPasses(io, passes);
}

ReadResult Filter::readPasses(FileIo &io, std::initializer_list<RecordSink *> passes) const {
    ReadResult result;
    for (RecordSink *sink : passes) {
        result = ReadResult{};
        io.pos = 0;
        if (io.file != nullptr) std::rewind(io.file);
        readThrough(io, *sink, result);
        if (result.status != ReadResult::Status::Done) break;
    }
    return result;
}

// Open, the field-name section, every record, close: one FilterProc, and the
// output routines gathering what it delivers into `sink`.
void Filter::readThrough(FileIo &io, RecordSink &sink, ReadResult &result) const {
    result.fileSize = io.size;
    FilterStream stream(routines_, io);
    if (!stream.failure().empty()) {
        result.status = ReadResult::Status::FilterFailed;
        result.error = stream.failure();
        return;
    }
    const int32_t opened = stream.open();
    FilterStream::Pass pass;
    if (opened == kOpened) {
        if (sink.fields(stream.formatName(), stream.fields()))
            pass = stream.read(sink);
        else
            pass.stopped = true;
    }
    result.records = pass.records;
    result.fieldsAtLimit = stream.fieldsAtLimit();
    // A failed read explains a refusal better than the refusal itself.
    if (io.readError != 0) {
        result.status = ReadResult::Status::CannotRead;
        result.error = std::strerror(io.readError);
    } else if (opened != kOpened) {
        result.status = ReadResult::Status::Refused;
        result.refusal = opened;
    } else if (pass.stopped) {
        result.status = ReadResult::Status::Stopped;
    }
}

} // namespace fcdb::host

#include "fcdbhost/Filter.h"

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
constexpr uint16_t kInfoIdentifier = 7;
constexpr uint16_t kInfoBuildDate = 8;
constexpr uint16_t kInfoBuildTime = 9;
constexpr size_t kInfoAnswerSize = 12;
// Host option 112: the filter's scratch size in KiB. We ask for the size the
// filter would take by itself.
constexpr int32_t kOptionScratchKiB = 112;
constexpr uint32_t kScratchKiB = 2;
// VwStreamOpen's answers.
constexpr int32_t kOpened = 0;
constexpr int32_t kNotADatabase = 9;
constexpr int32_t kRuledOut = 10;
// SoBreak's answers.
constexpr int32_t kGoOn = 0;
constexpr int32_t kStop = 1;
// Our HostIo's answers.
constexpr int32_t kIoOk = 0;
constexpr int32_t kIoRefused = 1;
constexpr uint32_t kFirstNegativeOffset = 0x80000000u;

// A file of up to this size is read into memory at once, and the filter's
// reads and seeks are served from there; a larger one is read as it goes.
constexpr uint64_t kReadAtOnce = uint64_t{64} << 20;

} // namespace

// The bytes behind a stream: in memory (a file read at once, or bytes given
// by the caller), or an open file. The filter hands back the HostIo it was
// given, which is the first member, so the whole record is reached from it.
struct Filter::FileIo {
    HostIo io;
    std::FILE *file = nullptr;          // null: the bytes are in `data`
    uint64_t size = 0;
    int readError = 0;                  // errno of the first failed read, 0 if none
    const uint8_t *data = nullptr;
    std::vector<uint8_t> bytes;         // a file read in at once (`data` points here)
    uint64_t pos = 0;
};

namespace {

using FileIo = Filter::FileIo;
static_assert(offsetof(FileIo, io) == 0);

FileIo &fileIo(HostIo *io) { return *reinterpret_cast<FileIo *>(io); }

int32_t fileRead(HostIo *io, void *dest, uint32_t count, uint32_t *countRead) {
    FileIo &f = fileIo(io);
    if (f.file == nullptr) {
        const uint64_t n = f.pos < f.size ? std::min<uint64_t>(count, f.size - f.pos) : 0;
        if (n > 0) std::memcpy(dest, f.data + f.pos, n);
        f.pos += n;
        *countRead = static_cast<uint32_t>(n);
        return kIoOk;
    }
    errno = 0;
    const size_t n = std::fread(dest, 1, count, f.file);
    *countRead = static_cast<uint32_t>(n);
    if (n < count && std::ferror(f.file)) {
        if (f.readError == 0) f.readError = errno != 0 ? errno : EIO;
        std::clearerr(f.file);
        return kIoRefused;
    }
    return kIoOk;
}

// Offsets at which no byte lies (the end of the file and past it), and the
// ones that stand for negative offsets, are refused; the position then stays
// where it was. The filter asks whether a block is all there by seeking to
// its last byte: a seek to the end itself, accepted, let a file one byte
// short of its last block through, and the missing byte came out as a
// character 0xFF of the last value.
int32_t fileSeek(HostIo *io, int32_t origin, uint32_t offset) {
    FileIo &f = fileIo(io);
    if (origin != 0 || offset >= kFirstNegativeOffset || offset >= f.size) return kIoRefused;
    if (f.file == nullptr) {
        f.pos = offset;
        return kIoOk;
    }
    return std::fseek(f.file, static_cast<long>(offset), SEEK_SET) == 0 ? kIoOk : kIoRefused;
}

// One database being read: what the output routines have received so far.
struct Session {
    explicit Session(RecordSink &to) : sink(to) {}
    RecordSink &sink;
    std::vector<Field> fields;
    std::vector<std::string> values;   // the record being delivered
    std::string value;                 // the value being delivered, chunk by chunk
    bool valueOpen = false;
    bool stopped = false;
    uint64_t records = 0;
    std::set<size_t> fieldsAtLimit;

    void finishValue() {
        if (value.size() == kValueLimit && values.size() < fields.size()) fieldsAtLimit.insert(values.size());
        values.push_back(std::move(value));
        value.clear();
        valueOpen = false;
    }
};

Session &session(void *user1) { return *static_cast<Session *>(user1); }

void onFieldDef(const FieldDesc *desc, void *user1, void *) {
    session(user1).fields.push_back({std::string(desc->name, strnlen(desc->name, sizeof desc->name)),
                                     desc->displayWidth});
}

void onFieldText(const char *text, uint32_t length, uint32_t more, void *user1, void *) {
    Session &s = session(user1);
    if (s.valueOpen) s.finishValue();   // a value whose last chunk never came
    s.value.assign(text, length);
    s.valueOpen = true;
    if (more != 1) s.finishValue();
}

void onFieldTextMore(const char *text, uint32_t length, uint32_t more, void *user1, void *) {
    Session &s = session(user1);
    s.value.append(text, length);
    s.valueOpen = true;
    if (more != 1) s.finishValue();
}

int32_t onBreak(uint32_t kind, uint32_t, void *user1, void *) {
    Session &s = session(user1);
    if (kind != BREAK_END_OF_RECORD) return kStop;
    if (s.valueOpen) s.finishValue();
    s.values.resize(s.fields.size());
    ++s.records;
    if (!s.sink.record(s.values)) s.stopped = true;
    s.values.clear();
    return s.stopped ? kStop : kGoOn;
}

template <typename Fn>
SoRoutine routine(Fn fn) {
    return reinterpret_cast<SoRoutine>(fn);
}

template <typename Fn>
Fn entry(const FilterRoutines &table, int slot) {
    return reinterpret_cast<Fn>(table.slot[slot]);
}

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
    return {dir / name, dir.parent_path() / "lib" / name};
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
        auto filter = load(given, why);
        if (!filter) error = "cannot load the filter " + given + ": " + why;
        return filter;
    }
    std::string looked;
    for (const auto &candidate : defaultLocations()) {
        std::error_code ec;
        if (!std::filesystem::exists(candidate, ec)) {
            looked += (looked.empty() ? "" : ", ") + candidate.string();
            continue;
        }
        std::string why;
        auto filter = load(candidate, why);
        if (!filter) error = "cannot load the filter " + candidate.string() + ": " + why;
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

ReadResult Filter::read(const std::filesystem::path &file, RecordSink &sink) const {
    ReadResult result;
    auto cannotRead = [&](int err) {
        result.status = ReadResult::Status::CannotRead;
        result.error = std::strerror(err);
        return result;
    };
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) return cannotRead(EISDIR);
    // The seek checks need the file's size: a pipe or device has none.
    if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec)) {
        result.status = ReadResult::Status::CannotRead;
        result.error = "not a regular file; only files can be read";
        return result;
    }
    errno = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> handle(std::fopen(file.string().c_str(), "rb"), &std::fclose);
    if (!handle) return cannotRead(errno != 0 ? errno : ENOENT);

    FileIo io;
    io.file = handle.get();
    io.size = sizeOf(file);
    if (io.size <= kReadAtOnce) {
        io.bytes.resize(io.size);
        if (std::fread(io.bytes.data(), 1, io.bytes.size(), handle.get()) == io.bytes.size()) {
            io.file = nullptr;
            io.data = io.bytes.data();
        } else {
            std::rewind(handle.get());
        }
    }
    readThrough(io, sink, result);
    return result;
}

ReadResult Filter::read(std::span<const uint8_t> bytes, RecordSink &sink) const {
    ReadResult result;
    FileIo io;
    io.data = bytes.data();
    io.size = bytes.size();
    readThrough(io, sink, result);
    return result;
}

// Open, the field-name section, every record, close: one FilterProc, and the
// output routines gathering what it delivers into `sink`.
void Filter::readThrough(FileIo &io, RecordSink &sink, ReadResult &result) const {
    io.io = HostIo{nullptr, &fileRead, nullptr, &fileSeek};
    result.fileSize = io.size;
    HostStream stream{};
    stream.io = &io.io;

    Session s(sink);
    FilterProc *proc = entry<VwAllocProcFn>(routines_, VWRTN_ALLOCPROC)();
    if (proc == nullptr) {
        result.status = ReadResult::Status::FilterFailed;
        result.error = "the filter could not get memory for a new reading";
        return;
    }
    FilterLocal *local = nullptr;
    entry<VwLocalUpFn>(routines_, VWRTN_LOCALUP)(&s, &local, proc, nullptr);
    if (local == nullptr) {
        entry<VwFreeProcFn>(routines_, VWRTN_FREEPROC)(proc);
        result.status = ReadResult::Status::FilterFailed;
        result.error = "the filter could not get memory for its working area";
        return;
    }
    const auto setSoRtn = entry<VwSetSoRtnFn>(routines_, VWRTN_SETSORTN);
    setSoRtn(SO_FIELDDEF, routine(&onFieldDef), proc);
    setSoRtn(SO_FIELDTEXT, routine(&onFieldText), proc);
    setSoRtn(SO_FIELDTEXTMORE, routine(&onFieldTextMore), proc);
    setSoRtn(SO_BREAK, routine(&onBreak), proc);
    entry<VwSetUserFn>(routines_, VWRTN_SETUSER)(&s, nullptr, proc);

    StreamInfo info{};
    const int32_t opened = entry<VwStreamOpenFn>(routines_, VWRTN_STREAMOPEN)(&stream, nullptr, nullptr, &info, proc);
    if (opened == kOpened) {
        entry<VwStreamSectionFn>(routines_, VWRTN_STREAMSECTION)(&stream, proc);
        const std::string formatName(info.formatName, strnlen(info.formatName, sizeof info.formatName));
        if (sink.fields(formatName, s.fields))
            entry<VwStreamReadFn>(routines_, VWRTN_STREAMREAD)(&stream, proc);
        else
            s.stopped = true;
        entry<VwStreamCloseFn>(routines_, VWRTN_STREAMCLOSE)(&stream, proc);
    }
    void *hostWord = nullptr;
    entry<VwLocalDownFn>(routines_, VWRTN_LOCALDOWN)(local, &hostWord);
    entry<VwFreeProcFn>(routines_, VWRTN_FREEPROC)(proc);

    result.records = s.records;
    result.fieldsAtLimit = std::move(s.fieldsAtLimit);
    // A failed read explains a refusal better than the refusal itself.
    if (io.readError != 0) {
        result.status = ReadResult::Status::CannotRead;
        result.error = std::strerror(io.readError);
    } else if (opened != kOpened) {
        result.status = ReadResult::Status::Refused;
        result.refusal = opened;
    } else if (s.stopped) {
        result.status = ReadResult::Status::Stopped;
    }
}

} // namespace fcdb::host

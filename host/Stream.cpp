#include "Stream.h"

#include "Bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fcdb::host {
namespace {

// SoBreak's answers.
constexpr int32_t kGoOn = 0;
constexpr int32_t kStop = 1;
// Our HostIo's answers.
constexpr int32_t kIoOk = 0;
constexpr int32_t kIoRefused = 1;
constexpr uint32_t kFirstNegativeOffset = 0x80000000u;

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

template <typename Fn>
SoRoutine routine(Fn fn) {
    return reinterpret_cast<SoRoutine>(fn);
}

// The output routines the filter calls that say nothing we keep. They are
// installed all the same, each with its own type: under WebAssembly every
// call through a pointer is checked against the callee's type, so the
// filter's no-op routine (which takes no arguments) cannot stand in for them.
void onFields(void *, void *) {}
void onSectionKind(int32_t, int32_t, int32_t, void *, void *) {}
void onSectionSetting(int32_t, int32_t, int32_t, int32_t, void *, void *) {}

} // namespace

// What the output routines have received so far, and where it goes: the
// sink and the limits of the call being made.
struct FilterStream::Session {
    RecordSink *sink = nullptr;
    uint64_t budget = 0;                    // records this call may still deliver
    std::vector<uint32_t> *following = nullptr;
    Pass pass;

    std::vector<Field> fields;
    // The record being delivered: the text of its values one after another,
    // and where each finished value ends; the value after the last end is
    // open while its chunks come.
    Buffer text;
    std::vector<size_t> ends;
    bool valueOpen = false;
    std::vector<std::string_view> values;   // handed to the sink
    std::set<size_t> fieldsAtLimit;

    void finishValue() {
        const size_t start = ends.empty() ? 0 : ends.back();
        if (text.size() - start == kValueLimit) noteLimit();
        ends.push_back(text.size());
        valueOpen = false;
    }
    [[gnu::noinline]] void noteLimit() {
        if (ends.size() < fields.size()) fieldsAtLimit.insert(ends.size());
    }
    void clearRecord() {
        text.clear();
        ends.clear();
        valueOpen = false;
    }
    // One value per field: the missing ones empty, any beyond the last field left out.
    Values recordValues() {
        values.resize(fields.size());
        const size_t given = std::min(ends.size(), values.size());
        for (size_t i = 0, start = 0; i < given; start = ends[i++])
            values[i] = std::string_view(text.data() + start, ends[i] - start);
        std::fill(values.begin() + static_cast<ptrdiff_t>(given), values.end(), std::string_view());
        return values;
    }

    static Session &of(void *user1) { return *static_cast<Session *>(user1); }

    static void onFieldDef(const FieldDesc *desc, void *user1, void *) {
        of(user1).fields.push_back({std::string(desc->name, strnlen(desc->name, sizeof desc->name)),
                                    desc->displayWidth});
    }

    static void onFieldText(const char *text, uint32_t length, uint32_t more, void *user1, void *) {
        Session &s = of(user1);
        if (s.valueOpen) s.finishValue();   // a value whose last chunk never came
        onFieldTextMore(text, length, more, user1, nullptr);
    }

    static void onFieldTextMore(const char *text, uint32_t length, uint32_t more, void *user1, void *) {
        Session &s = of(user1);
        s.text.append({text, length});
        s.valueOpen = true;
        if (more != 1) s.finishValue();
    }

    static int32_t onBreak(uint32_t kind, uint32_t value, void *user1, void *) {
        Session &s = of(user1);
        if (kind != BREAK_END_OF_RECORD) {
            s.clearRecord();
            s.pass.ended = true;
            return kStop;
        }
        if (s.valueOpen) s.finishValue();
        ++s.pass.records;
        if (s.following != nullptr) s.following->push_back(value);
        if (!s.sink->record(s.recordValues())) s.pass.stopped = true;
        s.clearRecord();
        return s.pass.stopped || --s.budget == 0 ? kStop : kGoOn;
    }
};

template <typename Fn>
Fn FilterStream::entry(int slot) const {
    return reinterpret_cast<Fn>(routines_.slot[slot]);
}

FilterStream::FilterStream(const FilterRoutines &routines, Filter::FileIo &io)
    : routines_(routines), io_(io), session_(std::make_unique<Session>()) {
    io.io = HostIo{nullptr, &fileRead, nullptr, &fileSeek};
    stream_.io = &io.io;
    proc_ = entry<VwAllocProcFn>(VWRTN_ALLOCPROC)();
    if (proc_ == nullptr) {
        failure_ = "the filter could not get memory for a new reading";
        return;
    }
    entry<VwLocalUpFn>(VWRTN_LOCALUP)(session_.get(), &local_, proc_, nullptr);
    if (local_ == nullptr) {
        failure_ = "the filter could not get memory for its working area";
        return;
    }
    const auto setSoRtn = entry<VwSetSoRtnFn>(VWRTN_SETSORTN);
    setSoRtn(SO_FIELDDEF, routine(&Session::onFieldDef), proc_);
    setSoRtn(SO_FIELDTEXT, routine(&Session::onFieldText), proc_);
    setSoRtn(SO_FIELDTEXTMORE, routine(&Session::onFieldTextMore), proc_);
    setSoRtn(SO_BREAK, routine(&Session::onBreak), proc_);
    setSoRtn(SO_BEGINFIELDS, routine(&onFields), proc_);
    setSoRtn(SO_ENDFIELDS, routine(&onFields), proc_);
    setSoRtn(SO_SECTIONKIND, routine(&onSectionKind), proc_);
    setSoRtn(SO_SECTIONSETTING, routine(&onSectionSetting), proc_);
    entry<VwSetUserFn>(VWRTN_SETUSER)(session_.get(), nullptr, proc_);
}

FilterStream::~FilterStream() {
    // The no-op routine under its own name, called with its own type (see onFields).
    if (opened_) entry<VwRoutine>(VWRTN_STREAMCLOSE)();
    if (local_ != nullptr) {
        void *hostWord = nullptr;
        entry<VwLocalDownFn>(VWRTN_LOCALDOWN)(local_, &hostWord);
    }
    if (proc_ != nullptr) entry<VwFreeProcFn>(VWRTN_FREEPROC)(proc_);
}

int32_t FilterStream::open() {
    StreamInfo info{};
    const int32_t opened = entry<VwStreamOpenFn>(VWRTN_STREAMOPEN)(&stream_, nullptr, nullptr, &info, proc_);
    if (opened != kOpened) return opened;
    opened_ = true;
    entry<VwStreamSectionFn>(VWRTN_STREAMSECTION)(&stream_, proc_);
    formatName_.assign(info.formatName, strnlen(info.formatName, sizeof info.formatName));
    // The types the form declares, field by field as the filter named them.
    if (io_.data != nullptr) {
        const std::vector<format::DeclaredType> declared =
            format::declaredTypes({io_.data, static_cast<size_t>(io_.size)});
        std::vector<Field> &fields = session_->fields;
        for (size_t i = 0; i < fields.size() && i < declared.size(); ++i) fields[i].declared = declared[i];
    }
    return opened;
}

const std::vector<Field> &FilterStream::fields() const { return session_->fields; }
const std::set<size_t> &FilterStream::fieldsAtLimit() const { return session_->fieldsAtLimit; }

FilterStream::Pass FilterStream::read(RecordSink &sink, uint64_t most, std::vector<uint32_t> *following) {
    if (most == 0) return {};
    Session &s = *session_;
    s.sink = &sink;
    s.budget = most;
    s.following = following;
    s.pass = {};
    entry<VwStreamReadFn>(VWRTN_STREAMREAD)(&stream_, proc_);
    s.following = nullptr;
    return s.pass;
}

bool FilterStream::readRecord(uint32_t position, RecordSink &sink) {
    Session &s = *session_;
    s.sink = &sink;
    s.budget = 1;
    s.pass = {};
    entry<VwStreamReadRecordFn>(VWRTN_STREAMREADRECORD)(&stream_, position, proc_);
    return s.pass.records == 1;
}

PositionData FilterStream::position() const {
    PositionData p{};
    entry<VwGetDataFn>(VWRTN_GETDATA)(p.data(), proc_);
    return p;
}

bool FilterStream::restore(const PositionData &position) {
    entry<VwSetDataFn>(VWRTN_SETDATA)(position.data(), proc_);
    return entry<VwStreamSeekFn>(VWRTN_STREAMSEEK)(&stream_, proc_) == 0;
}

// PositionData starts with the filter's record position, a 32-bit word of
// this machine's byte order.
uint32_t recordPositionOf(const PositionData &position) {
    uint32_t recordPos;
    std::memcpy(&recordPos, position.data(), sizeof recordPos);
    return recordPos;
}

} // namespace fcdb::host

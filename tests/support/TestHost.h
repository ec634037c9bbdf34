// The shared test host: what every test, fuzzer and benchmark drives the
// filter with.
//
//   MemHostIo       an in-memory HostIo over a byte buffer. Logs every read
//                   (offset, size asked, bytes given, result) and every seek
//                   (offset, result). Refuses seeks below 0 or beyond the end
//                   of the data, as a real file host does for this filter; a
//                   refused seek keeps the old position (or, in the other
//                   mode, leaves it at the end of the data). Faults: the k-th
//                   read fails, the k-th seek is refused, the k-th read
//                   reports more bytes than asked, every read gives at most N
//                   bytes; a call limit turns a runaway walk into a finding.
//   OutputRecorder  installs every output routine the filter calls and logs
//                   each call with its arguments, its text and both user
//                   words; SoBreak's answer comes from a scriptable policy.
//                   Or, with a listener, hands each call over as it comes
//                   and stores nothing (OutputRules checks such a stream
//                   one call at a time).
//   FilterSession   one FilterProc driven through the public entry points:
//                   alloc, local up, routines, open, section, read, free.
//   EntryPoints     the entry points a host calls: the exports themselves, or
//                   the slots of a routine table from VwGetRtns.
//
// Counts k are 1-based and count from the last reset of the log.
#ifndef FCDB_TEST_TESTHOST_H
#define FCDB_TEST_TESTHOST_H

#include "fcdbfilter.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace fcdb::test {

// The entry points a host calls: by default the exports themselves; of(table)
// takes them from a routine table filled by VwGetRtns, the way a host that
// loads the filter calls them (several hosts may share one table).
struct EntryPoints {
    VwAllocProcFn allocProc = &VwAllocProc;
    VwFreeProcFn freeProc = &VwFreeProc;
    VwLocalUpFn localUp = &VwLocalUp;
    VwLocalDownFn localDown = &VwLocalDown;
    VwSetUserFn setUser = &VwSetUser;
    VwSetSoRtnFn setSoRtn = &VwSetSoRtn;
    VwStreamOpenFn streamOpen = &VwStreamOpen;
    VwStreamSectionFn streamSection = &VwStreamSection;
    VwStreamReadFn streamRead = &VwStreamRead;
    VwStreamReadRecordFn streamReadRecord = &VwStreamReadRecord;
    VwStreamTellFn streamTell = &VwStreamTell;
    VwStreamSeekFn streamSeek = &VwStreamSeek;
    VwStreamCloseFn streamClose = reinterpret_cast<VwStreamCloseFn>(&VwStreamClose);
    VwGetDataFn getData = &VwGetData;
    VwSetDataFn setData = &VwSetData;

    static EntryPoints of(const FilterRoutines &table);
};

struct IoEvent {
    enum Kind { Read, Seek } kind;
    uint32_t offset;      // read: host position before the read; seek: the offset asked
    uint32_t asked;       // read: bytes asked (0 for seeks)
    uint32_t given;       // read: count reported to the filter
    int32_t result;
    bool operator==(const IoEvent &) const = default;
};
std::string describe(const IoEvent &e);
std::string describe(const std::vector<IoEvent> &log);
// GoogleTest prints a logged call as describe() writes it.
inline void PrintTo(const IoEvent &e, std::ostream *os) { *os << describe(e); }

// Expected host calls, written by hand.
using Log = std::vector<IoEvent>;
inline IoEvent seekEv(uint32_t offset, int32_t result = 0) { return {IoEvent::Seek, offset, 0, 0, result}; }
inline IoEvent readEv(uint32_t at, uint32_t asked, uint32_t given, int32_t result = 0) {
    return {IoEvent::Read, at, asked, given, result};
}
// A refill of `asked` bytes at `at`: the reader seeks there, then reads.
inline void refillAt(Log &log, uint32_t at, uint32_t asked, uint32_t given) {
    log.push_back(seekEv(at));
    log.push_back(readEv(at, asked, given));
}

class MemHostIo {
public:
    enum class RefusedSeek { KeepPosition, PositionAtEnd };

    explicit MemHostIo(std::vector<uint8_t> data = {});
    MemHostIo(const MemHostIo &) = delete;
    MemHostIo &operator=(const MemHostIo &) = delete;

    HostStream *stream() { return &stream_; }
    HostIo *io() { return &self_.io; }
    const std::vector<uint8_t> &data() const { return data_; }
    void setData(std::vector<uint8_t> data);
    uint32_t position() const { return pos_; }

    // Faults; 0 turns one off.
    void failReadAt(uint64_t k) { failRead_ = k; }
    void refuseSeekAt(uint64_t k) { refuseSeek_ = k; }
    void overReportAt(uint64_t k, uint32_t extra = 1000) { overReport_ = k; overExtra_ = extra; }
    void failEveryReadFrom(uint64_t k) { failFrom_ = k; }
    void setMaxReadSize(uint32_t n) { maxRead_ = n; }   // odd-sized, short reads
    void setRefusedSeek(RefusedSeek mode) { refusedMode_ = mode; }
    // After this many host calls every read fails and every seek is refused,
    // and limitHit() tells that the bound was reached; `onLimit` hears of
    // every call from there on, with the number of calls so far.
    void setCallLimit(uint64_t n) { callLimit_ = n; }
    bool limitHit() const { return limitHit_; }
    void setLimitHandler(std::function<void(uint64_t calls)> onLimit) { onLimit_ = std::move(onLimit); }

    const std::vector<IoEvent> &log() const { return log_; }
    void setLogging(bool on) { logging_ = on; }
    void resetLog();
    uint64_t reads() const { return reads_; }
    uint64_t seeks() const { return seeks_; }
    uint64_t calls() const { return reads_ + seeks_; }

private:
    struct Io {
        HostIo io;
        MemHostIo *owner;
    };
    static int32_t readThunk(HostIo *io, void *dest, uint32_t count, uint32_t *countRead);
    static int32_t seekThunk(HostIo *io, int32_t origin, uint32_t offset);
    struct ReadResult {
        int32_t result;
        uint32_t given;   // the count reported to the filter
    };
    ReadResult doRead(void *dest, uint32_t count);
    int32_t doSeek(uint32_t offset);
    [[gnu::always_inline]] bool overLimit() {
        if (!limitHit_ && (callLimit_ == 0 || reads_ + seeks_ <= callLimit_)) [[likely]]
            return false;
        return beyondLimit();
    }
    bool beyondLimit();
    // Out of line: a host call keeps no event on its stack.
    [[gnu::noinline]] void logCall(IoEvent::Kind kind, uint32_t offset, uint32_t asked, uint32_t given, int32_t result);

    std::vector<uint8_t> data_;
    const uint8_t *bytes_;   // data_'s, for the calls
    size_t size_;
    uint32_t pos_ = 0;
    Io self_;
    HostStream stream_;
    std::vector<IoEvent> log_;
    bool logging_ = true;
    uint64_t reads_ = 0, seeks_ = 0;
    uint64_t failRead_ = 0, refuseSeek_ = 0, overReport_ = 0, failFrom_ = 0;
    uint32_t overExtra_ = 0, maxRead_ = 0;
    uint64_t callLimit_ = 0;
    bool limitHit_ = false;
    std::function<void(uint64_t)> onLimit_;
    RefusedSeek refusedMode_ = RefusedSeek::KeepPosition;
};

struct OutEvent {
    enum Kind { SectionKind, SectionSetting, BeginFields, FieldDef, EndFields, FieldText, FieldTextMore, Break } kind;
    std::vector<int64_t> args;   // the routine's own integer arguments, in order
    std::string text;            // FieldText(More): the chunk; FieldDef: the name
    FieldDesc desc{};            // FieldDef: a copy of all 68 bytes
    void *user1 = nullptr;
    void *user2 = nullptr;
};
std::string describe(const OutEvent &e);

// One output call as it arrives: what an OutEvent keeps of it, pointing into
// the filter's own text and description instead of copying them.
struct OutCall {
    OutEvent::Kind kind;
    void *user1;
    void *user2;
    uint8_t argCount = 0;
    int64_t args[4] = {};
    std::string_view text = {};           // as OutEvent::text
    const FieldDesc *desc = nullptr;      // FieldDef

    static OutCall of(const OutEvent &e);
    // Into `e`, reusing its storage.
    void copyTo(OutEvent &e) const;
};

// The rules of the output stream, one call at a time (the list is at
// OutputRecorder::invariantViolations). `owner` is the user1 word the
// calls must carry.
class OutputRules {
public:
    explicit OutputRules(const void *owner) : owner_(owner) {}
    // Appends what call number `index` breaks to `bad`.
    void check(const OutCall &c, size_t index, std::vector<std::string> &bad);
    // A new stream (after the calls so far were taken away).
    void reset() { moreExpected_ = false; }

private:
    static void failed(std::vector<std::string> &bad, size_t index, const char *what, std::optional<int64_t> n);

    const void *owner_;
    bool moreExpected_ = false;
};

// Takes the output calls in place of the recorder's log: gets each call with
// its context and answers a break (the answer to any other call is ignored).
using OutputListener = int32_t (*)(void *context, const OutCall &c);

struct RecordedField {
    std::string name;
    uint32_t width;
    bool operator==(const RecordedField &) const = default;
};

class OutputRecorder {
public:
    // Answer for each SoBreak(kind, value); by default 0 (go on) for a record
    // break and 1 (stop) for the end of the data.
    using BreakPolicy = std::function<int32_t(uint32_t kind, uint32_t value)>;

    OutputRecorder();
    // VwSetSoRtn for the eight routines the filter calls, VwSetUser(this, tag).
    void install(FilterProc *proc, const EntryPoints &entry = {});
    void setBreakPolicy(BreakPolicy policy) { policy_ = std::move(policy); }
    // Every call goes to `listener` (which answers the breaks) and nothing
    // is logged; null logs again.
    void setListener(OutputListener listener, void *context) {
        listener_ = listener;
        listenerContext_ = context;
    }
    void clear() { events_.clear(); }

    const std::vector<OutEvent> &events() const { return events_; }
    std::vector<RecordedField> fields() const;
    // Values between record breaks, chunks joined: one vector per record break.
    std::vector<std::vector<std::string>> records() const;
    // (kind, value) of every break, in order.
    std::vector<std::pair<uint32_t, uint32_t>> breaks() const;
    // Problems found in the event stream: chunk lengths over 128, wrong more
    // flags, names not NUL-terminated within 40 bytes, widths outside 1..250,
    // unknown break kinds, user words that are not ours, record breaks whose
    // value is not a block start. Empty when clean. The last rule holds for a
    // pass of VwStreamRead from an open; a position the host handed in
    // (VwStreamReadRecord, VwSetData) comes back as given, so drivers that
    // hand in positions check those breaks themselves.
    std::vector<std::string> invariantViolations() const;

    static constexpr uintptr_t kUser2Tag = 0x5eed0f1e;

private:
    static OutputRecorder *self(void *user1);
    static int32_t onBreak(uint32_t kind, uint32_t value, void *u1, void *u2);
    static void onFieldText(const char *t, uint32_t len, uint32_t more, void *u1, void *u2);
    static void onFieldTextMore(const char *t, uint32_t len, uint32_t more, void *u1, void *u2);
    static void onBeginFields(void *u1, void *u2);
    static void onEndFields(void *u1, void *u2);
    static void onFieldDef(const FieldDesc *d, void *u1, void *u2);
    static void onSectionKind(int32_t a, int32_t b, int32_t c, void *u1, void *u2);
    static void onSectionSetting(int32_t a, int32_t b, int32_t c, int32_t d, void *u1, void *u2);
    static int32_t take(const OutCall &c);

    std::vector<OutEvent> events_;
    BreakPolicy policy_;
    OutputListener listener_ = nullptr;
    void *listenerContext_ = nullptr;
};

// Inline: a driver checks every call of a record of 32,768 values.
inline void OutputRules::check(const OutCall &e, size_t index, std::vector<std::string> &bad) {
    auto fail = [&](const char *what, std::optional<int64_t> n = {}) { failed(bad, index, what, n); };
    if (e.user1 != owner_ || e.user2 != reinterpret_cast<void *>(OutputRecorder::kUser2Tag)) fail("user words");
    switch (e.kind) {
    case OutEvent::FieldText:
    case OutEvent::FieldTextMore: {
        const int64_t len = e.args[0], more = e.args[1];
        if (len < 0 || len > 128) fail("chunk length", len);
        if (more != 0 && more != 1) fail("more flag", more);
        if ((e.kind == OutEvent::FieldTextMore) != moreExpected_) fail("chunk order");
        if (more == 1 && len != 128) fail("short chunk before more");
        moreExpected_ = more == 1;
        break;
    }
    case OutEvent::FieldDef: {
        // The name is the bytes before the first NUL of the 40.
        const FieldDesc &d = *e.desc;
        if (e.text.size() >= sizeof d.name) fail("name not terminated");
        if (d.displayWidth < 1 || d.displayWidth > 250) fail("width", d.displayWidth);
        if (d.size != 68 || d.kind != 12 || d.flags != 1) fail("FieldDesc constants");
        break;
    }
    case OutEvent::Break:
        if (moreExpected_) fail("break inside a value");
        if (e.args[0] == BREAK_END_OF_DATA && e.args[1] != 0) fail("end-of-data value");
        if (e.args[0] == BREAK_END_OF_RECORD && e.args[1] % 128 != 0) fail("record position");
        if (e.args[0] != BREAK_END_OF_DATA && e.args[0] != BREAK_END_OF_RECORD) fail("break kind");
        break;
    default:
        break;
    }
}

// One FilterProc from VwAllocProc to VwFreeProc, over a MemHostIo.
class FilterSession {
public:
    explicit FilterSession(std::vector<uint8_t> file = {});
    ~FilterSession();
    FilterSession(const FilterSession &) = delete;
    FilterSession &operator=(const FilterSession &) = delete;

    int32_t open();                  // VwStreamOpen with a StreamInfo
    int32_t section();               // VwStreamSection
    int32_t read();                  // one VwStreamRead call
    int32_t readRecord(uint32_t position);
    // open (must answer 0), section, then VwStreamRead until the data end;
    // false when the open refused the file.
    bool convert();

    FilterProc *proc() { return proc_; }
    MemHostIo &io() { return io_; }
    OutputRecorder &out() { return out_; }
    StreamInfo &info() { return info_; }

private:
    MemHostIo io_;
    OutputRecorder out_;
    StreamInfo info_{};
    FilterProc *proc_ = nullptr;
    FilterLocal *local_ = nullptr;
};

// Whole conversion of a file: the field descriptions and every record's values.
struct Conversion {
    int32_t openResult = -1;
    std::vector<RecordedField> fields;
    std::vector<std::vector<std::string>> records;
};
Conversion convertFile(const std::vector<uint8_t> &file);

} // namespace fcdb::test

#endif

#include "TestHost.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace fcdb::test {

// -------------------------------------------------------------- EntryPoints

EntryPoints EntryPoints::of(const FilterRoutines &table) {
    auto slot = [&table]<typename Fn>(Fn &fn, int index) { fn = reinterpret_cast<Fn>(table.slot[index]); };
    EntryPoints e;
    slot(e.allocProc, VWRTN_ALLOCPROC);
    slot(e.freeProc, VWRTN_FREEPROC);
    slot(e.localUp, VWRTN_LOCALUP);
    slot(e.localDown, VWRTN_LOCALDOWN);
    slot(e.setUser, VWRTN_SETUSER);
    slot(e.setSoRtn, VWRTN_SETSORTN);
    slot(e.streamOpen, VWRTN_STREAMOPEN);
    slot(e.streamSection, VWRTN_STREAMSECTION);
    slot(e.streamRead, VWRTN_STREAMREAD);
    slot(e.streamReadRecord, VWRTN_STREAMREADRECORD);
    slot(e.streamTell, VWRTN_STREAMTELL);
    slot(e.streamSeek, VWRTN_STREAMSEEK);
    slot(e.streamClose, VWRTN_STREAMCLOSE);
    slot(e.getData, VWRTN_GETDATA);
    slot(e.setData, VWRTN_SETDATA);
    return e;
}

// ---------------------------------------------------------------- MemHostIo

MemHostIo::MemHostIo(std::vector<uint8_t> data) : data_(std::move(data)), bytes_(data_.data()), size_(data_.size()) {
    self_.io = HostIo{nullptr, &MemHostIo::readThunk, nullptr, &MemHostIo::seekThunk};
    self_.owner = this;
    stream_ = HostStream{{nullptr, nullptr, nullptr}, &self_.io};
}

void MemHostIo::setData(std::vector<uint8_t> data) {
    data_ = std::move(data);
    bytes_ = data_.data();
    size_ = data_.size();
    pos_ = 0;
}

void MemHostIo::resetLog() {
    log_.clear();
    reads_ = seeks_ = 0;
    limitHit_ = false;
}

// The thunks are what the filter calls; what it hands in is used there, or
// copied by memcpy, which the sanitizer checks wherever it is called from.
// The host's own bookkeeping behind them (FCDB_HOST_BOOKKEEPING) runs on
// every byte the filter reads past the end of a file, and goes without the
// checks of its own members.
#define FCDB_HOST_BOOKKEEPING __attribute__((no_sanitize("address", "undefined")))

int32_t MemHostIo::readThunk(HostIo *io, void *dest, uint32_t count, uint32_t *countRead) {
    const ReadResult r = reinterpret_cast<Io *>(io)->owner->doRead(dest, count);
    *countRead = r.given;
    return r.result;
}

int32_t MemHostIo::seekThunk(HostIo *io, int32_t origin, uint32_t offset) {
    if (origin != 0) return -1;
    return reinterpret_cast<Io *>(io)->owner->doSeek(offset);
}

bool MemHostIo::beyondLimit() {
    limitHit_ = true;
    if (onLimit_) onLimit_(reads_ + seeks_);
    return true;
}

FCDB_HOST_BOOKKEEPING MemHostIo::ReadResult MemHostIo::doRead(void *dest, uint32_t count) {
    ++reads_;
    const uint32_t at = pos_;
    int32_t result = 0;
    uint32_t given = 0;
    if (overLimit() || reads_ == failRead_ || (failFrom_ != 0 && reads_ >= failFrom_)) {
        result = 1;
    } else {
        uint32_t n = maxRead_ != 0 && maxRead_ < count ? maxRead_ : count;
        const uint32_t avail = pos_ < size_ ? static_cast<uint32_t>(size_ - pos_) : 0;
        if (avail < n) n = avail;
        if (n > 0) std::memcpy(dest, bytes_ + pos_, n);
        pos_ += n;
        given = n;
        if (reads_ == overReport_) given = n + overExtra_;
    }
    if (logging_) logCall(IoEvent::Read, at, count, given, result);
    return {result, given};
}

FCDB_HOST_BOOKKEEPING int32_t MemHostIo::doSeek(uint32_t offset) {
    ++seeks_;
    const bool outside = static_cast<int32_t>(offset) < 0 || offset > size_;
    const int32_t result = (overLimit() || outside || seeks_ == refuseSeek_) ? -1 : 0;
    if (result == 0)
        pos_ = offset;
    else if (refusedMode_ == RefusedSeek::PositionAtEnd)
        pos_ = static_cast<uint32_t>(size_);
    if (logging_) logCall(IoEvent::Seek, offset, 0, 0, result);
    return result;
}

void MemHostIo::logCall(IoEvent::Kind kind, uint32_t offset, uint32_t asked, uint32_t given, int32_t result) {
    log_.push_back({kind, offset, asked, given, result});
}

std::string describe(const IoEvent &e) {
    std::ostringstream s;
    if (e.kind == IoEvent::Read)
        s << "read@" << e.offset << " ask " << e.asked << " got " << e.given << " -> " << e.result;
    else
        s << "seek " << static_cast<int32_t>(e.offset) << " -> " << e.result;
    return s.str();
}

std::string describe(const std::vector<IoEvent> &log) {
    std::string out;
    for (const IoEvent &e : log) out += describe(e) + "\n";
    return out;
}

// ----------------------------------------------------------- OutputRecorder

OutputRecorder::OutputRecorder()
    : policy_([](uint32_t kind, uint32_t) { return kind == BREAK_END_OF_DATA ? 1 : 0; }) {}

void OutputRecorder::install(FilterProc *proc, const EntryPoints &entry) {
    entry.setSoRtn(SO_BREAK, reinterpret_cast<SoRoutine>(&onBreak), proc);
    entry.setSoRtn(SO_FIELDTEXT, reinterpret_cast<SoRoutine>(&onFieldText), proc);
    entry.setSoRtn(SO_FIELDTEXTMORE, reinterpret_cast<SoRoutine>(&onFieldTextMore), proc);
    entry.setSoRtn(SO_BEGINFIELDS, reinterpret_cast<SoRoutine>(&onBeginFields), proc);
    entry.setSoRtn(SO_FIELDDEF, reinterpret_cast<SoRoutine>(&onFieldDef), proc);
    entry.setSoRtn(SO_ENDFIELDS, reinterpret_cast<SoRoutine>(&onEndFields), proc);
    entry.setSoRtn(SO_SECTIONKIND, reinterpret_cast<SoRoutine>(&onSectionKind), proc);
    entry.setSoRtn(SO_SECTIONSETTING, reinterpret_cast<SoRoutine>(&onSectionSetting), proc);
    entry.setUser(this, reinterpret_cast<void *>(kUser2Tag), proc);
}

OutputRecorder *OutputRecorder::self(void *user1) { return static_cast<OutputRecorder *>(user1); }

[[gnu::always_inline]] inline int32_t OutputRecorder::take(const OutCall &c) {
    OutputRecorder *r = self(c.user1);
    if (r->listener_ != nullptr) return r->listener_(r->listenerContext_, c);
    c.copyTo(r->events_.emplace_back());
    return c.kind == OutEvent::Break ? r->policy_(static_cast<uint32_t>(c.args[0]), static_cast<uint32_t>(c.args[1]))
                                     : 0;
}

namespace {
// A chunk as the recorder keeps it: at most 4096 of its bytes.
std::string_view chunk(const char *t, uint32_t len) { return {t, len < 4096 ? len : 4096}; }
} // namespace

// The routines below only gather their arguments into an OutCall on their
// stack, which a listener gets by address; left out of the address checks,
// they keep no guarded frame for it. They read nothing the filter hands in
// but the length of a field's name; the name, the rest of the description
// and the text are read where they are checked or copied, under the checks.
#define FCDB_OUTPUT_ROUTINE __attribute__((no_sanitize("address")))

FCDB_OUTPUT_ROUTINE int32_t OutputRecorder::onBreak(uint32_t kind, uint32_t value, void *u1, void *u2) {
    return take({OutEvent::Break, u1, u2, 2, {kind, value}});
}

FCDB_OUTPUT_ROUTINE void OutputRecorder::onFieldText(const char *t, uint32_t len, uint32_t more, void *u1, void *u2) {
    take({OutEvent::FieldText, u1, u2, 2, {len, more}, chunk(t, len)});
}

FCDB_OUTPUT_ROUTINE void OutputRecorder::onFieldTextMore(const char *t, uint32_t len, uint32_t more, void *u1, void *u2) {
    take({OutEvent::FieldTextMore, u1, u2, 2, {len, more}, chunk(t, len)});
}

FCDB_OUTPUT_ROUTINE void OutputRecorder::onBeginFields(void *u1, void *u2) { take({OutEvent::BeginFields, u1, u2}); }
FCDB_OUTPUT_ROUTINE void OutputRecorder::onEndFields(void *u1, void *u2) { take({OutEvent::EndFields, u1, u2}); }

FCDB_OUTPUT_ROUTINE void OutputRecorder::onFieldDef(const FieldDesc *d, void *u1, void *u2) {
    size_t n = 0;
    while (n < sizeof d->name && d->name[n] != 0) ++n;
    take({OutEvent::FieldDef, u1, u2, 0, {}, std::string_view(d->name, n), d});
}

FCDB_OUTPUT_ROUTINE void OutputRecorder::onSectionKind(int32_t a, int32_t b, int32_t c, void *u1, void *u2) {
    take({OutEvent::SectionKind, u1, u2, 3, {a, b, c}});
}

FCDB_OUTPUT_ROUTINE void OutputRecorder::onSectionSetting(int32_t a, int32_t b, int32_t c, int32_t d, void *u1, void *u2) {
    take({OutEvent::SectionSetting, u1, u2, 4, {a, b, c, d}});
}

std::vector<RecordedField> OutputRecorder::fields() const {
    std::vector<RecordedField> out;
    for (const OutEvent &e : events_)
        if (e.kind == OutEvent::FieldDef) out.push_back({e.text, e.desc.displayWidth});
    return out;
}

std::vector<std::vector<std::string>> OutputRecorder::records() const {
    std::vector<std::vector<std::string>> out;
    std::vector<std::string> current;
    for (const OutEvent &e : events_) {
        if (e.kind == OutEvent::FieldText) {
            current.push_back(e.text);
        } else if (e.kind == OutEvent::FieldTextMore) {
            if (current.empty()) current.emplace_back();
            current.back() += e.text;
        } else if (e.kind == OutEvent::Break) {
            if (e.args[0] == BREAK_END_OF_RECORD) out.push_back(current);
            current.clear();
        }
    }
    return out;
}

std::vector<std::pair<uint32_t, uint32_t>> OutputRecorder::breaks() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const OutEvent &e : events_)
        if (e.kind == OutEvent::Break)
            out.emplace_back(static_cast<uint32_t>(e.args[0]), static_cast<uint32_t>(e.args[1]));
    return out;
}

std::vector<std::string> OutputRecorder::invariantViolations() const {
    std::vector<std::string> bad;
    OutputRules rules(this);
    for (size_t i = 0; i < events_.size(); ++i) rules.check(OutCall::of(events_[i]), i, bad);
    return bad;
}

// ---------------------------------------------------------------- OutCall

OutCall OutCall::of(const OutEvent &e) {
    OutCall c{e.kind, e.user1, e.user2, static_cast<uint8_t>(std::min<size_t>(e.args.size(), 4))};
    std::copy_n(e.args.begin(), c.argCount, c.args);
    c.text = e.text;
    if (e.kind == OutEvent::FieldDef) c.desc = &e.desc;
    return c;
}

void OutCall::copyTo(OutEvent &e) const {
    e.kind = kind;
    e.args.assign(args, args + argCount);
    e.text.assign(text);
    e.desc = desc != nullptr ? *desc : FieldDesc{};
    e.user1 = user1;
    e.user2 = user2;
}

// ------------------------------------------------------------ OutputRules

void OutputRules::failed(std::vector<std::string> &bad, size_t index, const char *what, std::optional<int64_t> n) {
    bad.push_back("event " + std::to_string(index) + ": " + what + (n ? " " + std::to_string(*n) : std::string()));
}

std::string describe(const OutEvent &e) {
    static const char *names[] = {"SectionKind", "SectionSetting", "BeginFields", "FieldDef",
                                  "EndFields",   "FieldText",      "FieldTextMore", "Break"};
    std::ostringstream s;
    s << names[e.kind];
    for (int64_t a : e.args) s << " " << a;
    if (e.kind == OutEvent::FieldDef) s << " width " << e.desc.displayWidth;
    if (!e.text.empty()) s << " \"" << e.text << "\"";
    return s.str();
}

// ------------------------------------------------------------ FilterSession

FilterSession::FilterSession(std::vector<uint8_t> file) : io_(std::move(file)) {
    proc_ = VwAllocProc();
    if (proc_ == nullptr) return;
    VwLocalUp(nullptr, &local_, proc_, nullptr);
    out_.install(proc_);
}

FilterSession::~FilterSession() {
    if (local_ != nullptr) VwLocalDown(local_, nullptr);
    VwFreeProc(proc_);
}

int32_t FilterSession::open() { return VwStreamOpen(io_.stream(), nullptr, nullptr, &info_, proc_); }
int32_t FilterSession::section() { return VwStreamSection(io_.stream(), proc_); }
int32_t FilterSession::read() { return VwStreamRead(io_.stream(), proc_); }
int32_t FilterSession::readRecord(uint32_t position) { return VwStreamReadRecord(io_.stream(), position, proc_); }

bool FilterSession::convert() {
    if (open() != 0) return false;
    section();
    read();
    return true;
}

Conversion convertFile(const std::vector<uint8_t> &file) {
    FilterSession s(file);
    Conversion c;
    c.openResult = s.open();
    if (c.openResult != 0) return c;
    s.section();
    s.read();
    c.fields = s.out().fields();
    c.records = s.out().records();
    return c;
}

} // namespace fcdb::test

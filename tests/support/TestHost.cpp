#include "TestHost.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace fcdb::test {

// ---------------------------------------------------------------- MemHostIo

MemHostIo::MemHostIo(std::vector<uint8_t> data) : data_(std::move(data)) {
    self_.io = HostIo{nullptr, &MemHostIo::readThunk, nullptr, &MemHostIo::seekThunk};
    self_.owner = this;
    stream_ = HostStream{{nullptr, nullptr, nullptr}, &self_.io};
}

void MemHostIo::setData(std::vector<uint8_t> data) {
    data_ = std::move(data);
    pos_ = 0;
}

void MemHostIo::resetLog() {
    log_.clear();
    reads_ = seeks_ = 0;
    limitHit_ = false;
}

int32_t MemHostIo::readThunk(HostIo *io, void *dest, uint32_t count, uint32_t *countRead) {
    return reinterpret_cast<Io *>(io)->owner->doRead(dest, count, countRead);
}

int32_t MemHostIo::seekThunk(HostIo *io, int32_t origin, uint32_t offset) {
    if (origin != 0) return -1;
    return reinterpret_cast<Io *>(io)->owner->doSeek(offset);
}

bool MemHostIo::overLimit() {
    if (callLimit_ != 0 && reads_ + seeks_ > callLimit_) limitHit_ = true;
    return limitHit_;
}

int32_t MemHostIo::doRead(void *dest, uint32_t count, uint32_t *countRead) {
    ++reads_;
    const uint32_t at = pos_;
    int32_t result = 0;
    uint32_t given = 0;
    if (overLimit() || reads_ == failRead_ || (failFrom_ != 0 && reads_ >= failFrom_)) {
        result = 1;
    } else {
        uint32_t n = count;
        if (maxRead_ != 0) n = std::min(n, maxRead_);
        const uint32_t avail = pos_ < data_.size() ? static_cast<uint32_t>(data_.size() - pos_) : 0;
        n = std::min(n, avail);
        if (n > 0) std::memcpy(dest, data_.data() + pos_, n);
        pos_ += n;
        given = n;
        if (reads_ == overReport_) given = n + overExtra_;
    }
    *countRead = given;
    if (logging_) log_.push_back({IoEvent::Read, at, count, given, result});
    return result;
}

int32_t MemHostIo::doSeek(uint32_t offset) {
    ++seeks_;
    const bool outside = static_cast<int32_t>(offset) < 0 || offset > data_.size();
    const int32_t result = (overLimit() || outside || seeks_ == refuseSeek_) ? -1 : 0;
    if (result == 0)
        pos_ = offset;
    else if (refusedMode_ == RefusedSeek::PositionAtEnd)
        pos_ = static_cast<uint32_t>(data_.size());
    if (logging_) log_.push_back({IoEvent::Seek, offset, 0, 0, result});
    return result;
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

void OutputRecorder::install(FilterProc *proc) {
    VwSetSoRtn(SO_BREAK, reinterpret_cast<SoRoutine>(&onBreak), proc);
    VwSetSoRtn(SO_FIELDTEXT, reinterpret_cast<SoRoutine>(&onFieldText), proc);
    VwSetSoRtn(SO_FIELDTEXTMORE, reinterpret_cast<SoRoutine>(&onFieldTextMore), proc);
    VwSetSoRtn(SO_BEGINFIELDS, reinterpret_cast<SoRoutine>(&onBeginFields), proc);
    VwSetSoRtn(SO_FIELDDEF, reinterpret_cast<SoRoutine>(&onFieldDef), proc);
    VwSetSoRtn(SO_ENDFIELDS, reinterpret_cast<SoRoutine>(&onEndFields), proc);
    VwSetSoRtn(SO_SECTIONKIND, reinterpret_cast<SoRoutine>(&onSectionKind), proc);
    VwSetSoRtn(SO_SECTIONSETTING, reinterpret_cast<SoRoutine>(&onSectionSetting), proc);
    VwSetUser(this, reinterpret_cast<void *>(kUser2Tag), proc);
}

OutputRecorder *OutputRecorder::self(void *user1) { return static_cast<OutputRecorder *>(user1); }

void OutputRecorder::add(OutEvent e, void *u1, void *u2) {
    e.user1 = u1;
    e.user2 = u2;
    events_.push_back(std::move(e));
}

int32_t OutputRecorder::onBreak(uint32_t kind, uint32_t value, void *u1, void *u2) {
    OutputRecorder *r = self(u1);
    r->add({OutEvent::Break, {kind, value}, {}, {}}, u1, u2);
    return r->policy_(kind, value);
}

void OutputRecorder::onFieldText(const char *t, uint32_t len, uint32_t more, void *u1, void *u2) {
    self(u1)->add({OutEvent::FieldText, {len, more}, std::string(t, std::min<uint32_t>(len, 4096)), {}}, u1, u2);
}

void OutputRecorder::onFieldTextMore(const char *t, uint32_t len, uint32_t more, void *u1, void *u2) {
    self(u1)->add({OutEvent::FieldTextMore, {len, more}, std::string(t, std::min<uint32_t>(len, 4096)), {}}, u1,
                  u2);
}

void OutputRecorder::onBeginFields(void *u1, void *u2) { self(u1)->add({OutEvent::BeginFields, {}, {}, {}}, u1, u2); }
void OutputRecorder::onEndFields(void *u1, void *u2) { self(u1)->add({OutEvent::EndFields, {}, {}, {}}, u1, u2); }

void OutputRecorder::onFieldDef(const FieldDesc *d, void *u1, void *u2) {
    OutEvent e{OutEvent::FieldDef, {}, {}, *d};
    e.text.assign(d->name, strnlen(d->name, sizeof d->name));
    self(u1)->add(std::move(e), u1, u2);
}

void OutputRecorder::onSectionKind(int32_t a, int32_t b, int32_t c, void *u1, void *u2) {
    self(u1)->add({OutEvent::SectionKind, {a, b, c}, {}, {}}, u1, u2);
}

void OutputRecorder::onSectionSetting(int32_t a, int32_t b, int32_t c, int32_t d, void *u1, void *u2) {
    self(u1)->add({OutEvent::SectionSetting, {a, b, c, d}, {}, {}}, u1, u2);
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
    bool moreExpected = false;
    for (size_t i = 0; i < events_.size(); ++i) {
        const OutEvent &e = events_[i];
        const std::string at = "event " + std::to_string(i) + ": ";
        if (e.user1 != this || e.user2 != reinterpret_cast<void *>(kUser2Tag)) bad.push_back(at + "user words");
        switch (e.kind) {
        case OutEvent::FieldText:
        case OutEvent::FieldTextMore: {
            const int64_t len = e.args[0], more = e.args[1];
            if (len < 0 || len > 128) bad.push_back(at + "chunk length " + std::to_string(len));
            if (more != 0 && more != 1) bad.push_back(at + "more flag " + std::to_string(more));
            if ((e.kind == OutEvent::FieldTextMore) != moreExpected) bad.push_back(at + "chunk order");
            if (more == 1 && len != 128) bad.push_back(at + "short chunk before more");
            moreExpected = more == 1;
            break;
        }
        case OutEvent::FieldDef:
            if (memchr(e.desc.name, 0, sizeof e.desc.name) == nullptr) bad.push_back(at + "name not terminated");
            if (e.desc.displayWidth < 1 || e.desc.displayWidth > 250)
                bad.push_back(at + "width " + std::to_string(e.desc.displayWidth));
            if (e.desc.size != 68 || e.desc.kind != 12 || e.desc.flags != 1) bad.push_back(at + "FieldDesc constants");
            break;
        case OutEvent::Break:
            if (moreExpected) bad.push_back(at + "break inside a value");
            if (e.args[0] == BREAK_END_OF_DATA && e.args[1] != 0) bad.push_back(at + "end-of-data value");
            if (e.args[0] == BREAK_END_OF_RECORD && e.args[1] % 128 != 0) bad.push_back(at + "record position");
            if (e.args[0] != BREAK_END_OF_DATA && e.args[0] != BREAK_END_OF_RECORD) bad.push_back(at + "break kind");
            break;
        default:
            break;
        }
    }
    return bad;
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

#include "ProtocolDriver.h"

#include "filter/FilterProc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>

namespace fcdb::test {

// ------------------------------------------------------------------ bounds
//
// Every loop of the filter ends by a count it reads or by the file's blocks;
// what makes a call long is the bytes it consumes through the reader, and a
// consumed byte costs at most a host seek and a host read (a refill), plus
// the cursor's seek when it steps to another block.
//
//   kEntryBytes   one entry: its length, the 32,767 units it may announce,
//                 and a character read whole beyond them
//   in the file   per block of 126 data bytes: the cursor's seek and the
//                 refills of 128 bytes at the host's read size
//   past the end  every byte is a failed refill (two calls), the block
//                 headers the cursor passes over included; a length read
//                 there is 0xFFFF, an empty value, so after the one entry
//                 that crosses the end every field costs its two bytes
//
// Version 3 data run forward only, so a record consumes at most the file
// plus what lies past its end. A version 2 record follows a chain that may
// come back on itself (a position from the host is not checked by the open),
// so every one of its entries may be as long as a length can say.
namespace {
constexpr uint64_t kEntryBytes = 2 + 0x7FFF + 2;
constexpr uint64_t kDataPerBlock = 126;
} // namespace

uint64_t callBound(CallKind kind, const BoundInputs &in) {
    const uint64_t readSize = in.maxRead == 0 ? 512 : std::min<uint64_t>(in.maxRead, 512);
    const uint64_t perBlock = 1 + 2 * ((128 + readSize - 1) / readSize + 1);
    auto inFile = [&](uint64_t bytes) { return perBlock * (bytes / kDataPerBlock + 2); };
    // Past the end the cursor's two header bytes of every block fail too.
    auto pastEnd = [](uint64_t bytes) { return 2 * (bytes + 2 * (bytes / kDataPerBlock + 1)); };
    const uint64_t blocks = in.fileSize / 128 + 2;
    const uint64_t fields = static_cast<uint64_t>(std::max<int64_t>(in.fields, 0));
    switch (kind) {
    case CallKind::Open:
        // The header, the structure walk (each block once, a few small reads
        // each), then the width scan over at most 256 entries or items.
        return 64 + 12 * blocks + inFile(in.fileSize) + pastEnd(kEntryBytes + 2 * 256);
    case CallKind::Section:
        // The form walk follows the form's blocks that the open has checked.
        return 32 + inFile(in.fileSize) + pastEnd(kEntryBytes + 8 * fields);
    case CallKind::Record:
        // The locator (a version 3 search probes every block once) and the values.
        if (in.version3) return 32 + 3 * blocks + inFile(in.fileSize) + pastEnd(kEntryBytes + 2 * fields);
        return 32 + inFile(fields * kEntryBytes) + pastEnd(kEntryBytes + 2 * fields);
    case CallKind::Other:
        return 8;
    }
    return 8;
}

std::string describe(HostOp op) {
    static const char *names[] = {"Read", "ReadRecord", "Tell", "Restore", "Seek", "Section", "Reopen", "SetRaw"};
    const auto i = static_cast<size_t>(op);
    return i < std::size(names) ? names[i] : "op" + std::to_string(i);
}

namespace {

constexpr uint32_t kBit16 = 0x10000;
void *const kHostWord = reinterpret_cast<void *>(uintptr_t{0x40c0ffee});

// Strings end to end in one (a record may have 32,768 values, a file as many
// field names), and where each of them ends.
struct Strings {
    std::string text;
    std::vector<uint32_t> ends;

    size_t size() const { return ends.size(); }
    std::string_view at(size_t i) const {
        const uint32_t from = i == 0 ? 0 : ends[i - 1];
        return std::string_view(text).substr(from, ends[i] - from);
    }
    void add(std::string_view s) {
        text += s;
        ends.emplace_back() = static_cast<uint32_t>(text.size());   // no temporary by reference
    }
    void extendLast(std::string_view s) {
        text += s;
        ends.back() = static_cast<uint32_t>(text.size());
    }
    bool operator==(const Strings &) const = default;
    std::vector<std::string> each() const {
        std::vector<std::string> v;
        for (size_t i = 0; i < size(); ++i) v.emplace_back(at(i));
        return v;
    }
    void clear() {
        text.clear();
        ends.clear();
    }
    void swap(Strings &o) {
        text.swap(o.text);
        ends.swap(o.ends);
    }
};

// One record break and the values before it.
struct Delivery {
    uint32_t kind = 0;
    uint32_t value = 0;
    Strings values;
};

// A section's fields: names and widths.
struct FieldList {
    Strings names;
    std::vector<uint32_t> widths;
};

} // namespace

struct DriverScratch::Parts {
    Strings values;
    FieldList fields;
};
DriverScratch::DriverScratch() : parts_(std::make_unique<Parts>()) {}
DriverScratch::~DriverScratch() = default;

namespace {

std::string show(const Delivery &d) {
    std::string s = (d.kind == BREAK_END_OF_RECORD ? "record@" : "end@") + std::to_string(d.value) + " [";
    for (size_t i = 0; i < d.values.size() && i < 8; ++i) s += (i ? "|" : "") + std::string(d.values.at(i).substr(0, 40));
    if (d.values.size() > 8) s += "|... " + std::to_string(d.values.size()) + " values";
    return s + "]";
}

// What the next record from VwStreamRead must be.
struct Expectation {
    std::string why;
    Delivery want;
    bool compareValue = true;   // the break value too, not only the kind and the values
};

// The output calls are checked as they come and not stored: the rules of
// the stream, the section's shape, and a record's values, gathered until
// its break.
class Driver {
public:
    Driver(const std::vector<uint8_t> &file, const HostPolicy &policy, const DriverOptions &options,
           RunReport &report)
        : file_(file), policy_(policy), options_(options), io_(file), report_(report) {
        io_.setLogging(false);
        if (policy_.maxRead != 0) io_.setMaxReadSize(policy_.maxRead);
        if (policy_.refusedSeekAtEnd) io_.setRefusedSeek(MemHostIo::RefusedSeek::PositionAtEnd);
        io_.setLimitHandler([this](uint64_t calls) { beyondLimit(calls); });
        rec_.setListener([](void *d, const OutCall &c) { return static_cast<Driver *>(d)->onCall(c); }, this);
        bounds_.fileSize = file.size();
        bounds_.maxRead = policy_.maxRead;
        swapScratch();
    }
    ~Driver() {
        current_.values.clear();
        firstFields_.names.clear();
        firstFields_.widths.clear();
        swapScratch();
    }
    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;

    void run();
    int32_t onCall(const OutCall &c);

private:
    enum class Phase { Idle, Open, Section, Read, ReadRecord };

    // The caller's storage for a record's values and the fields, when it
    // keeps one, traded with the run's own at its start and again at its end.
    void swapScratch() {
        if (options_.scratch == nullptr) return;
        DriverScratch::Parts &kept = options_.scratch->parts();
        current_.values.swap(kept.values);
        firstFields_.names.swap(kept.fields.names);
        firstFields_.widths.swap(kept.fields.widths);
    }

    void problem(const std::string &what);
    void beyondLimit(uint64_t calls);
    void bound(CallKind kind, uint64_t times = 1);
    void learnFile();
    [[gnu::noinline]] int32_t onBreak(uint32_t kind, uint32_t value);
    uint32_t answerFor(uint32_t kind);
    void checkValue(std::string_view v, const Delivery &in);
    void checkNoEvents(const std::string &after);
    void clearCalls();
    [[gnu::noinline]] void sectionCall(const OutCall &c);
    [[gnu::noinline]] void nameProblem(size_t field, unsigned char ch);
    void reportRules(bool hostPositions);

    int32_t open();
    void section();
    void read();
    void readRecord();
    void restore(const std::array<uint8_t, 8> &data, const std::string &why);
    void doOp(HostOp op);
    void teardown();
    void endPass();

    const std::vector<uint8_t> &file_;
    const HostPolicy &policy_;
    const DriverOptions &options_;
    const EntryPoints &entry_ = options_.entry;
    MemHostIo io_;
    RunReport &report_;
    OutputRecorder rec_;
    // The output calls since the last break (or the end of the last entry
    // point call): how many, the first of them, what they break of the
    // stream's rules, and in a read the values and any other call among them.
    OutputRules rules_{&rec_};
    size_t calls_ = 0;
    OutEvent firstCall_;
    std::vector<std::string> broken_;
    Delivery current_;
    std::vector<OutEvent> strays_;
    // The section: its calls in order must be kind, setting, begin, one
    // description per field, end. The first section's fields go to the
    // report, every later one's are compared with them.
    bool sectionStart_ = true;        // the first three calls were the fixed ones
    size_t sectionOthers_ = 0;        // calls from the fourth on that describe no field
    bool sectionEnded_ = false;       // the last call was SoEndFields
    size_t sectionDefs_ = 0;          // descriptions so far
    bool sectionDiffers_ = false;     // a description differs from the first section's
    FieldList firstFields_;           // the first section's
    FilterProc *proc_ = nullptr;
    FilterLocal *local_ = nullptr;

    BoundInputs bounds_;
    std::string call_ = "start";
    // Positions a record break may report that need not start a block: handed
    // in by VwStreamReadRecord and VwSetData, or told by VwStreamTell outside a
    // break (where the reader may stand anywhere).
    std::set<uint32_t> hostPositions_;
    std::string trail_;               // the calls so far, for the report of a problem
    uint64_t hardLimit_ = 0;
    uint64_t callLimitSpan_ = 0;
    bool reportedLimit_ = false;

    Phase phase_ = Phase::Idle;
    int64_t fields_ = 0;
    uint32_t breaks_ = 0;             // SoBreak calls answered, whole run
    uint32_t readRecordBreaks_ = 0;   // record breaks from VwStreamRead, whole run
    uint8_t endOfDataGoOnLeft_ = 0;
    int callBreaks_ = 0, callStops_ = 0;
    uint32_t lastAnswer_ = 0;
    size_t nextPosition_ = 0;

    bool sectioned_ = false;
    bool closedByOpen_ = false;
    bool freshPass_ = true;           // no call has moved the position since the open
    uint64_t passRecords_ = 0;        // records of the current fresh pass
    int passes_ = 0;                  // fresh passes ended
    std::optional<Delivery> firstDelivery_;
    std::optional<std::array<uint8_t, 8>> saved_;
    bool captureNext_ = false;
    std::optional<Delivery> afterSave_;
    std::optional<Expectation> expect_;
    std::optional<Delivery> lastReadRecord_;
};

void Driver::problem(const std::string &what) {
    const std::string line = call_ + ": " + what;
    if (options_.abortOnProblem) {
        std::fprintf(stderr, "fcdb protocol problem: %s\n  calls: %s\n", line.c_str(), trail_.c_str());
        std::abort();
    }
    if (report_.problems.size() < 50) report_.problems.push_back(line);
}

// Every host call beyond the bound of the current entry-point call.
void Driver::beyondLimit(uint64_t calls) {
    if (!reportedLimit_) {
        reportedLimit_ = true;
        problem("more than " + std::to_string(callLimitSpan_) + " host calls (a walk that does not end)");
    }
    // The host now fails everything; a filter that still does not stop would
    // hang the test: end it here.
    if (calls > hardLimit_) {
        std::fprintf(stderr, "fcdb protocol: %s does not stop after %llu host calls\n", call_.c_str(),
                     static_cast<unsigned long long>(calls));
        std::abort();
    }
}

void Driver::bound(CallKind kind, uint64_t times) {
    if (trail_.size() < 2000) trail_ += call_ + " ";
    const uint64_t n = callBound(kind, bounds_) * times;
    callLimitSpan_ = n;
    io_.setCallLimit(io_.calls() + n);
    hardLimit_ = io_.calls() + 2 * n + 10'000'000;
}

void Driver::learnFile() {
    fields_ = proc_ != nullptr ? std::max<int64_t>(proc_->lastField + 1, 0) : 0;
    bounds_.fields = fields_;
    bounds_.version3 = proc_ != nullptr && proc_->isVersion3 != 0;
}

void Driver::checkValue(std::string_view v, const Delivery &in) {
    if (v.size() > kValueTextMax) problem(show(in) + ": value of " + std::to_string(v.size()) + " characters");
    for (unsigned char c : v)
        if (c < 0x20) {
            problem(show(in) + ": control character " + std::to_string(c) + " in a value");
            break;
        }
    if (!v.empty() && v.front() == ' ') problem(show(in) + ": value begins with a blank");
    if (!v.empty() && v.back() == ' ' && v.size() < kValueTextMax) problem(show(in) + ": value ends with a blank");
}

void Driver::clearCalls() {
    calls_ = 0;
    rules_.reset();
    broken_.clear();
    current_.values.clear();
    strays_.clear();
}

void Driver::checkNoEvents(const std::string &after) {
    if (calls_ != 0) {
        problem(std::to_string(calls_) + " output calls after " + after + ", first " + fcdb::test::describe(firstCall_));
        clearCalls();
    }
}

// What the calls since the last clear break of the stream's rules. A break's
// position starts a block, unless it is a position the host gave
// (VwStreamReadRecord reports its own; a version 2 record with no following
// record leaves it as it was): with `hostPositions` the caller checks those.
void Driver::reportRules(bool hostPositions) {
    for (const std::string &v : broken_)
        if (!hostPositions || !v.ends_with(": record position")) problem(v);
    broken_.clear();
}

int32_t Driver::onCall(const OutCall &c) {
    rules_.check(c, calls_, broken_);
    if (calls_++ == 0) c.copyTo(firstCall_);
    if (c.kind == OutEvent::Break) return onBreak(static_cast<uint32_t>(c.args[0]), static_cast<uint32_t>(c.args[1]));
    if (phase_ == Phase::Section) {
        sectionCall(c);
    } else if (c.kind == OutEvent::FieldText) {
        current_.values.add(c.text);
    } else if (c.kind == OutEvent::FieldTextMore) {
        if (current_.values.size() != 0) current_.values.extendLast(c.text);
    } else {
        c.copyTo(strays_.emplace_back());
    }
    return 0;
}

void Driver::nameProblem(size_t field, unsigned char ch) {
    problem("field " + std::to_string(field) + ": character " + std::to_string(ch) + " in its name");
}

void Driver::sectionCall(const OutCall &c) {
    const size_t i = calls_ - 1;
    auto is = [&c](OutEvent::Kind kind, std::initializer_list<int64_t> args) {
        return c.kind == kind && std::equal(args.begin(), args.end(), c.args, c.args + c.argCount);
    };
    if (i == 0) sectionStart_ = is(OutEvent::SectionKind, {2, 0, 0});
    if (i == 1) sectionStart_ = sectionStart_ && is(OutEvent::SectionSetting, {84, 2415020, 1, 0});
    if (i == 2) sectionStart_ = sectionStart_ && is(OutEvent::BeginFields, {});
    if (i < 3) return;
    sectionEnded_ = c.kind == OutEvent::EndFields;
    if (c.kind != OutEvent::FieldDef) {
        ++sectionOthers_;
        return;
    }
    for (unsigned char ch : c.text)
        if (ch < 0x20 || ch == ':') nameProblem(i - 3, ch);
    uint64_t reserved8;
    uint32_t reserved4;
    static_assert(sizeof c.desc->reserved52 == sizeof reserved8 + sizeof reserved4);
    std::memcpy(&reserved8, c.desc->reserved52, sizeof reserved8);
    std::memcpy(&reserved4, c.desc->reserved52 + sizeof reserved8, sizeof reserved4);
    if ((reserved8 | reserved4) != 0) problem("FieldDesc bytes 52..63 not zero");
    const size_t k = sectionDefs_++;
    const uint32_t width = c.desc->displayWidth;
    if (!sectioned_) {
        firstFields_.names.add(c.text);
        firstFields_.widths.emplace_back() = width;
    } else if (k >= firstFields_.widths.size() || firstFields_.names.at(k) != c.text || firstFields_.widths[k] != width) {
        sectionDiffers_ = true;
    }
}

uint32_t Driver::answerFor(uint32_t kind) {
    bool stop;
    if (breaks_ >= policy_.breakBudget)
        stop = true;
    else if (kind == BREAK_END_OF_RECORD)
        stop = (policy_.stopMask >> (breaks_ % 16)) & 1;
    else if (phase_ == Phase::Read && endOfDataGoOnLeft_ > 0) {
        --endOfDataGoOnLeft_;
        stop = false;
    } else
        stop = true;
    ++breaks_;
    return (stop ? 1u : 0u) | (policy_.highBits ? kBit16 : 0u);
}

int32_t Driver::onBreak(uint32_t kind, uint32_t value) {
    // The values since the last break, and the break itself.
    reportRules(true);
    if (kind == BREAK_END_OF_RECORD && value % 128 != 0 && !hostPositions_.contains(value))
        problem("record break at " + std::to_string(value) +
                ", neither a block start nor a position the host gave or the filter told");
    for (const OutEvent &e : strays_) problem("output call " + fcdb::test::describe(e) + " among a record's values");
    Delivery &d = current_;
    d.kind = kind;
    d.value = value;
    if (phase_ != Phase::Read && phase_ != Phase::ReadRecord) problem("SoBreak outside a read: " + show(d));
    const size_t want = kind == BREAK_END_OF_RECORD ? static_cast<size_t>(fields_) : 0;
    if (d.values.size() != want)
        problem(show(d) + ": " + std::to_string(d.values.size()) + " values, the file has " +
                std::to_string(fields_) + " fields");
    for (size_t i = 0; i < d.values.size(); ++i) checkValue(d.values.at(i), d);

    if (phase_ == Phase::Read) {
        if (expect_) {
            const Delivery &w = expect_->want;
            if (w.kind != d.kind || w.values != d.values || (expect_->compareValue && w.value != d.value))
                problem(expect_->why + ": got " + show(d) + ", expected " + show(w));
            expect_.reset();
        }
        if (captureNext_) {
            afterSave_ = d;
            captureNext_ = false;
        }
        if (freshPass_ && !firstDelivery_) firstDelivery_ = d;
        if (kind == BREAK_END_OF_RECORD) {
            ++report_.records;
            if (freshPass_) {
                ++passRecords_;
                if (passes_ == 0) {
                    ++report_.firstPassRecords;
                    if (report_.firstPass.size() < 64 && fields_ <= 256) report_.firstPass.push_back(d.values.each());
                }
            }
            if (static_cast<int>(readRecordBreaks_) == policy_.saveAtBreak && proc_ != nullptr) {
                // While the host handles a record break the reader stands at the
                // break's position: a tell there keeps it, and the saved data
                // resume with the following record.
                entry_.streamTell(io_.stream(), proc_);
                std::array<uint8_t, 8> data{};
                entry_.getData(data.data(), proc_);
                uint32_t pos;
                std::memcpy(&pos, data.data(), sizeof pos);
                if (pos != value)
                    problem(show(d) + ": VwStreamTell in the break gives " + std::to_string(pos));
                saved_ = data;
                captureNext_ = options_.trueBytes;
                afterSave_.reset();
            }
            ++readRecordBreaks_;
        }
    } else if (phase_ == Phase::ReadRecord) {
        lastReadRecord_ = d;
    }

    clearCalls();
    const uint32_t answer = answerFor(kind);
    ++callBreaks_;
    if ((answer & 0xFFFF) == 1) ++callStops_;
    lastAnswer_ = answer;
    return static_cast<int32_t>(answer);
}

int32_t Driver::open() {
    call_ = "VwStreamOpen";
    StreamInfo info;
    std::memset(&info, 0xA5, sizeof info);
    bound(CallKind::Open);
    phase_ = Phase::Open;
    const int32_t r = entry_.streamOpen(io_.stream(), nullptr, nullptr, &info, proc_);
    phase_ = Phase::Idle;
    if (r != 0 && r != 9 && r != 10) problem("answers " + std::to_string(r));
    const auto *b = reinterpret_cast<const unsigned char *>(&info);
    uint32_t flags;
    std::memcpy(&flags, b + offsetof(StreamInfo, flags), sizeof flags);
    if (flags != FCDB_STREAMINFO_FLAGS || std::memcmp(info.formatName, FCDB_FORMAT_NAME, sizeof FCDB_FORMAT_NAME) != 0)
        problem("StreamInfo not filled");
    for (size_t i = 0; i < sizeof info; ++i) {
        const bool written = (i >= 4 && i < 8) || (i >= offsetof(StreamInfo, formatName));
        if (!written && b[i] != 0xA5) {
            problem("StreamInfo byte " + std::to_string(i) + " touched");
            break;
        }
    }
    checkNoEvents("the open");
    learnFile();
    return r;
}

void Driver::section() {
    call_ = "VwStreamSection";
    bound(CallKind::Section);
    phase_ = Phase::Section;
    sectionStart_ = true;
    sectionOthers_ = 0;
    sectionEnded_ = false;
    sectionDefs_ = 0;
    sectionDiffers_ = false;
    const int32_t r = entry_.streamSection(io_.stream(), proc_);
    phase_ = Phase::Idle;
    if (r != 0) problem("answers " + std::to_string(r));
    reportRules(false);
    const size_t want = static_cast<size_t>(fields_) + 4;
    if (calls_ != want || !sectionStart_ || !sectionEnded_ || sectionOthers_ != 1)
        problem("section of " + std::to_string(calls_) + " calls for " + std::to_string(fields_) +
                " fields is not kind, setting, begin, one description per field, end");
    clearCalls();
    if (sectioned_ && options_.trueBytes && (sectionDiffers_ || sectionDefs_ != firstFields_.widths.size()))
        problem("the section describes other fields than the first time");
    if (!sectioned_ && options_.reportFields) {
        report_.fields.reserve(firstFields_.widths.size());
        for (size_t i = 0; i < firstFields_.widths.size(); ++i)
            report_.fields.push_back({std::string(firstFields_.names.at(i)), firstFields_.widths[i]});
    }
    sectioned_ = true;
}

void Driver::read() {
    call_ = "VwStreamRead";
    // Every cycle but the last ends with a break answered "go on".
    const uint64_t left = policy_.breakBudget > breaks_ ? policy_.breakBudget - breaks_ : 0;
    bound(CallKind::Record, left + 2);
    phase_ = Phase::Read;
    endOfDataGoOnLeft_ = policy_.endOfDataGoOn;
    callBreaks_ = callStops_ = 0;
    const int32_t r = entry_.streamRead(io_.stream(), proc_);
    phase_ = Phase::Idle;
    if (r != 0) problem("answers " + std::to_string(r));
    if (proc_ != nullptr && (callStops_ != 1 || (lastAnswer_ & 0xFFFF) != 1))
        problem("returned after " + std::to_string(callBreaks_) + " breaks of which " + std::to_string(callStops_) +
                " said stop");
    checkNoEvents("the last break");
}

void Driver::readRecord() {
    const uint32_t pos = policy_.positions.empty() ? 0 : policy_.positions[nextPosition_++ % policy_.positions.size()];
    call_ = "VwStreamReadRecord(" + std::to_string(static_cast<int32_t>(pos)) + ")";
    hostPositions_.insert(pos);
    bound(CallKind::Record);
    phase_ = Phase::ReadRecord;
    callBreaks_ = callStops_ = 0;
    lastReadRecord_.reset();
    const int32_t r = entry_.streamReadRecord(io_.stream(), pos, proc_);
    phase_ = Phase::Idle;
    if (proc_ == nullptr) return;
    if (callBreaks_ != 1 || !lastReadRecord_) {
        problem(std::to_string(callBreaks_) + " breaks");
        return;
    }
    if (static_cast<uint32_t>(r) != lastAnswer_) problem("answers " + std::to_string(r) + ", not its break's answer");
    if (lastReadRecord_->kind == BREAK_END_OF_RECORD && lastReadRecord_->value != pos)
        problem("break value " + std::to_string(lastReadRecord_->value));
    checkNoEvents("the break");
    // A following VwStreamRead starts with the same record (or reports the
    // end of the data when the records are used up).
    if (options_.trueBytes) {
        Delivery want = std::move(*lastReadRecord_);
        if (proc_->recordsDone > proc_->lastRecord) want = Delivery{BREAK_END_OF_DATA, 0, {}};
        expect_ = Expectation{"VwStreamRead after " + call_, std::move(want), false};
    }
}

void Driver::restore(const std::array<uint8_t, 8> &data, const std::string &why) {
    call_ = why;
    bound(CallKind::Other);
    uint32_t pos;
    std::memcpy(&pos, data.data(), sizeof pos);
    hostPositions_.insert(pos);
    entry_.setData(data.data(), proc_);
    const int32_t r = entry_.streamSeek(io_.stream(), proc_);
    if (r != 0 && r != -1) problem("VwStreamSeek answers " + std::to_string(r));
    checkNoEvents(why);
}

void Driver::doOp(HostOp op) {
    // Only a read, the section and a seek keep the position a replay expects.
    if (op != HostOp::Read && op != HostOp::Section && op != HostOp::Seek) {
        expect_.reset();
        captureNext_ = false;
        endPass();
    }
    switch (op) {
    case HostOp::Read:
        read();
        break;
    case HostOp::ReadRecord:
        readRecord();
        break;
    case HostOp::Tell: {
        call_ = "VwStreamTell";
        bound(CallKind::Other);
        const int32_t r = entry_.streamTell(io_.stream(), proc_);
        if (r != 0) problem("answers " + std::to_string(r));
        // The told position is the next record's search start; a version 2
        // record with no following record leaves it as it is and reports it.
        std::array<uint8_t, 8> data{};
        entry_.getData(data.data(), proc_);
        uint32_t pos;
        std::memcpy(&pos, data.data(), sizeof pos);
        hostPositions_.insert(pos);
        break;
    }
    case HostOp::Restore:
        if (!saved_) break;
        restore(*saved_, "restore saved position");
        if (afterSave_) expect_ = Expectation{"the record after a restored position", *afterSave_, true};
        break;
    case HostOp::Seek: {
        call_ = "VwStreamSeek";
        bound(CallKind::Other);
        const int32_t r = entry_.streamSeek(io_.stream(), proc_);
        if (r != 0 && r != -1) problem("answers " + std::to_string(r));
        break;
    }
    case HostOp::Section:
        section();
        break;
    case HostOp::Reopen: {
        endPass();
        const int32_t first = report_.openResult;
        const int32_t r = open();
        if (r != first && options_.trueBytes)
            problem("a new open answers " + std::to_string(r) + ", the first " + std::to_string(first));
        if (r != 0) {
            closedByOpen_ = true;   // a host reads nothing more from a file the open refused
            break;
        }
        section();
        freshPass_ = true;
        if (options_.trueBytes && firstDelivery_)
            expect_ = Expectation{"the first record after a new open", *firstDelivery_, true};
        break;
    }
    case HostOp::SetRaw:
        restore(policy_.rawPosition, "raw position");
        break;
    case HostOp::Count:
        break;
    }
}

void Driver::teardown() {
    call_ = "teardown";
    entry_.streamClose(io_.stream(), proc_);
    if (proc_ != nullptr && proc_->self != proc_) problem("the FilterProc's own address was overwritten");
    void *hostWord = nullptr;
    if (local_ != nullptr) {
        entry_.localDown(local_, &hostWord);
        if (hostWord != kHostWord) problem("VwLocalDown hands back another host word");
    }
    entry_.freeProc(proc_);
    checkNoEvents("close");
}

// A pass from the open delivers no more records than the header counts, and
// in version 3 no more than there are blocks that start a record.
void Driver::endPass() {
    if (!freshPass_) return;
    freshPass_ = false;
    ++passes_;
    const uint64_t n = passRecords_;
    passRecords_ = 0;
    if (!options_.trueBytes || report_.openResult != 0 || file_.size() < 8) return;
    const uint64_t counted = file_[6] | (file_[7] << 8);
    if (n > counted) problem("a pass from the open: " + std::to_string(n) + " records, the header counts " + std::to_string(counted));
    if (bounds_.version3) {
        uint64_t starts = 0;
        for (size_t at = 8 * 128; at < file_.size(); at += 128) starts += file_[at] == 0x81;
        if (n > starts)
            problem("a pass from the open: " + std::to_string(n) + " records from " + std::to_string(starts) +
                    " record blocks");
    }
}

void Driver::run() {
    if (options_.faults) options_.faults(io_);
    proc_ = entry_.allocProc();
    report_.allocated = proc_ != nullptr;
    entry_.localUp(kHostWord, &local_, proc_, nullptr);
    rec_.install(proc_, entry_);

    report_.openResult = open();
    if (report_.openResult == 0 && proc_ != nullptr) {
        section();
        for (HostOp op : policy_.ops)
            if (!closedByOpen_) doOp(op);
    } else if (proc_ == nullptr && report_.openResult == 0) {
        problem("opened without a FilterProc");
    }
    endPass();
    teardown();
    report_.reads = io_.reads();
    report_.seeks = io_.seeks();
}

} // namespace

RunReport runProtocol(const std::vector<uint8_t> &file, const HostPolicy &policy, const DriverOptions &options) {
    RunReport report;
    Driver d(file, policy, options, report);
    d.run();
    return report;
}

} // namespace fcdb::test

#include "Messages.h"

#include "fcdbhost/Types.h"

namespace fcdb::cli {

using host::Event;
using host::EventCode;
using host::EventKind;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

// A batch that is over sooner than this shows no progress line at all.
constexpr auto kProgressAfter = std::chrono::milliseconds(500);
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

// What the command line adds to an event's own words.
std::string hint(const Event &e) {
    switch (e.code) {
    case EventCode::OutputExists: return "; give --force to replace it";
    case EventCode::NotADatabase:
    case EventCode::RuledOut:
    case EventCode::Damaged:
        if (const std::string kept = e.value("salvageable"); !kept.empty())
            return "; try --salvage: " + kept + " of " + e.value("total") + " records look intact";
        return {};
    default: return {};
    }
}

} // namespace

namespace {

// A name or text with its control characters written out (\n, \x1b): a file
// named with a line end cannot forge a line of its own.
std::string escaped(const std::string &text) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F) {
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        }
    }
    return out;
}

} // namespace

std::string messageLine(const Event &e) {
    if (e.kind == EventKind::Progress || e.kind == EventKind::Written || e.kind == EventKind::Described) return {};
    std::string line = e.kind == EventKind::Warning ? "fcdb: warning: " : "fcdb: ";
    if (!e.subject.empty()) line += e.subject + ": ";
    return escaped(line + e.text + hint(e));
}

std::string describeText(const std::string &file, const host::Description &d) {
    const host::TableHead &head = d.head;
    std::string text = file + "\n";
    text += "  format:  " + head.formatName + "\n";
    text += "  fields:  " + std::to_string(head.columns.size()) + "\n";
    text += "  records: " + std::to_string(d.records) + "\n";
    if (!head.columns.empty()) text += "      #  width  type              declared  name\n";
    for (size_t i = 0; i < head.columns.size(); ++i) {
        const host::Column &c = head.columns[i];
        char numbers[32];
        std::snprintf(numbers, sizeof numbers, "  %5zu  %5u  ", i + 1, static_cast<unsigned>(c.width));
        text += numbers;
        const std::string type = host::shortTypeName(c.type);
        const size_t shown = host::characterCount(type);
        text += type + std::string(shown < 18 ? 18 - shown : 1, ' ');
        const std::string_view declared = format::declaredTypeName(c.declared);
        text += std::string(declared) + std::string(10 - declared.size(), ' ');
        if (c.name.empty())
            text += "(no name; exported as " + c.key + ")";
        else if (c.name != c.key)
            text += c.name + "  (exported as " + c.key + ")";
        else
            text += c.name;
        text += "\n";
    }
    return text;
}

Messages::Messages(bool progress, Info info, const std::vector<std::string> &inputs)
    : progress_(progress && inputs.size() > 1), info_(info), inputs_(inputs),
      described_(info == Info::Json ? inputs.size() : 0) {}

void Messages::event(const Event &e) {
    if (e.kind == EventKind::Progress) {
        if (e.code == EventCode::FilesDone) drawProgress(e.count, e.total);
        return;
    }
    const bool failed = e.kind == EventKind::Refusal || e.kind == EventKind::Failure;
    if (info_ == Info::Json && e.input && *e.input < described_.size()) {
        if (e.kind == EventKind::Described && e.description != nullptr)
            described_[*e.input] = host::describeJson(host::inputName(inputs_[*e.input]), *e.description);
        else if (failed && described_[*e.input].is_null()) {
            described_[*e.input] = {{"file", host::inputName(inputs_[*e.input])}, {"error", e.text}};
            for (const char *name : {"kind", "puid"})
                if (const std::string v = e.value(name); !v.empty()) described_[*e.input][name] = v;
        }
    }
    if (info_ == Info::Text && e.kind == EventKind::Described && e.description != nullptr && e.input) {
        clearProgress();
        const std::string text = (*e.input > 0 ? "\n" : "") + describeText(host::inputName(inputs_[*e.input]), *e.description);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    const std::string line = messageLine(e);
    if (line.empty()) return;
    clearProgress();
    std::fprintf(stderr, "%s\n", line.c_str());
}

bool Messages::finish() {
    clearProgress();
    if (info_ == Info::Json) {
        const std::string text =
            Json(described_).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

void Messages::summary(const host::JobResult &result) const {
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    const size_t files = result.converted + result.salvaged + result.refused + result.failed;
    if (files == 0) return;   // the job failed before any file: its own message says it all
    std::fprintf(stderr, "fcdb: %zu files: %zu converted, %zu salvaged, %zu refused, %zu failed, in %.2f s\n", files,
                 result.converted, result.salvaged, result.refused, result.failed, seconds);
}

void Messages::clearProgress() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    shown_ = false;
}

// Drawn again after a message, else at most every kProgressEvery.
void Messages::drawProgress(uint64_t done, uint64_t total) {
    const auto now = Clock::now();
    if (!progress_ || done == total || now - start_ < kProgressAfter) return;
    if (shown_ && now - drawn_ < kProgressEvery) return;
    std::fprintf(stderr, "\r\033[Kfcdb: %llu of %llu files done", static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total));
    std::fflush(stderr);
    shown_ = true;
    drawn_ = now;
}

} // namespace fcdb::cli

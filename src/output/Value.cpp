// Field value output: one entry's coded text becomes one line of 8-bit text.
// Blanks and line ends at either end are dropped, a line end right after a
// hyphen vanishes, every other line end is a space; inner runs of blanks are
// kept as they are.
#include "output/Value.h"

#include "database/CodedText.h"
#include "filter/Output.h"

namespace fcdb {

namespace {

constexpr int kChunk = 128;
constexpr char kHyphen = '-';
constexpr char kSpace = ' ';

// One entry's text into valueText, read through `cursor`; answers its length.
// Nothing is stored while no character above 32 has come, so "at the start"
// is "nothing stored yet"; `run` is where the current run of blanks began
// (null: not in a run).
[[gnu::always_inline]] inline int decodeValue(FilterProc *p, RunCursor &cursor) {
    char *const text = p->valueText;
    char *const full = text + kValueTextMax;
    const bool version3 = p->isVersion3 != 0;
    auto next = [&cursor] { return cursor.next(); };
    int16_t units = dataLengthBE(p, next);   // 0 or negative: an empty value
    char *out = text;
    char *run = nullptr;

    while (units > 0) {
        const int first = next();
        if (isPlainAbove32(first)) [[likely]] {
            units = static_cast<int16_t>(units - 1);
            if (out != full) *out++ = static_cast<char>(first);
            run = nullptr;
            continue;
        }
        const CodedChar c = codedCharAfter(first, next, version3, units);
        int ch = c.ch;
        if (ch > kSpace) {
            if (out != full) *out++ = static_cast<char>(ch);
            run = nullptr;
            continue;
        }
        if (c.isPlainLineEnd()) {
            if (out == text || out[-1] == kHyphen) continue;
            ch = kSpace;
        }
        if (ch == kSpace && out != text) {
            if (run == nullptr) run = out;
            if (out != full) *out++ = kSpace;
        }
        // Other control characters (an attributed 13 among them) are dropped.
    }
    char *const end = run != nullptr ? run : out;
    *end = '\0';
    return static_cast<int>(end - text);
}

void handOver(FilterProc *p, int length) {
    if (length <= kChunk) {
        soFieldText(p, p->valueText, static_cast<uint32_t>(length), 0);
        return;
    }
    soFieldText(p, p->valueText, kChunk, 1);
    for (int offset = kChunk; offset < length; offset += kChunk) {
        const int rest = length - offset;
        if (rest > kChunk)
            soFieldTextMore(p, p->valueText + offset, kChunk, 1);
        else
            soFieldTextMore(p, p->valueText + offset, static_cast<uint32_t>(rest), 0);
    }
}

} // namespace

void outputFieldValues(FilterProc *p) {
    RunCursor cursor(p);
    // A wide index: with lastField 32767 a 16-bit one would wrap.
    for (int32_t i = 0; i <= p->lastField; ++i) {
        const int length = decodeValue(p, cursor);
        cursor.sync();          // the FilterProc is whole again while the host has it
        handOver(p, length);
        cursor.load();
    }
}

} // namespace fcdb

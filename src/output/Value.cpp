// Field value output: one entry's coded text becomes one line of 8-bit text.
// Blanks and line ends at either end are dropped, a line end right after a
// hyphen vanishes, every other line end is a space; inner runs of blanks are
// kept as they are.
#include "output/Value.h"

#include "database/CodedText.h"
#include "filter/Output.h"
#include "output/PlainRun.h"

#include <algorithm>

namespace fcdb {

namespace {

constexpr int kChunk = 128;
constexpr char kHyphen = '-';
constexpr char kSpace = ' ';

// The text of one value as it is built in valueText. Nothing is stored while
// no character above 32 has come, so "at the start" is "nothing stored yet";
// `run` is where the current run of blanks began (null: not in a run). Past
// the 1024th character nothing more is stored, but `run` keeps following.
struct ValueText {
    char *const text;
    char *out = text;
    char *run = nullptr;

    char *full() const { return text + kValueTextMax; }
    void character(char ch) {
        if (out != full()) *out++ = ch;
        run = nullptr;
    }
    void blank() {
        if (out == text) return;
        if (run == nullptr) run = out;
        if (out != full()) *out++ = kSpace;
    }
    void lineEnd() {
        if (out == text || out[-1] == kHyphen) return;
        blank();
    }
    // n plain bytes at `from` (those up to `loadEnd` may be read), as n
    // characters and blanks one after another would be.
    void plainRun(const uint8_t *from, size_t n, const uint8_t *loadEnd) {
        if (out == text) {
            while (n > 0 && *from == kSpace) ++from, --n;
            if (n == 0) return;
        }
        size_t body = n;   // up to the blanks at the run's end
        while (body > 0 && from[body - 1] == kSpace) --body;
        const size_t room = static_cast<size_t>(full() - out);
        if (body == 0) {
            if (run == nullptr) run = out;
        } else {
            run = body == n ? nullptr : out + (body < room ? body : room);
        }
        const size_t stored = n < room ? n : room;
        copyPlainRun(out, from, stored, full() + 1, loadEnd);   // up to the NUL's place
        out += stored;
    }
    // The text ends where a run of blanks at its end began; answers its length.
    int finish() {
        char *const end = run != nullptr ? run : out;
        *end = '\0';
        return static_cast<int>(end - text);
    }
};

#if FCDB_PLAIN_RUNS_SSE2
// A short entry wholly in hand whose bytes are all plain, taken without the
// loop of decodeValue: answers its text's length, or -1 (nothing taken) for
// any other entry.
[[gnu::always_inline]] inline int shortPlainValue(FilterProc *p, RunCursor &cursor) {
    const uint8_t *const at = cursor.at();
    const size_t hand = cursor.inHand();
    // With nothing in hand the reader may not even have a place in its buffer.
    if (hand < 2 || cursor.loadEnd() - at < 16) return -1;
    const uint8_t *lengthByte = at;
    const int16_t units = dataLengthBE(p, [&lengthByte] { return *lengthByte++; });
    if (units < 0 || units > kShortEntryUnits || static_cast<size_t>(2 + units) > hand) return -1;
    const int length = copyShortPlainEntry(at, units, cursor.loadEnd(), p->valueText);
    if (length < 0) return -1;
    p->valueText[length] = '\0';
    cursor.take(static_cast<size_t>(2 + units));
    return length;
}
#endif

// One entry's text into valueText, read through `cursor`; answers its length.
[[gnu::always_inline]] inline int decodeValue(FilterProc *p, RunCursor &cursor, bool version3) {
#if FCDB_PLAIN_RUNS_SSE2
    if (const int length = shortPlainValue(p, cursor); length >= 0) return length;
#endif
    auto next = [&cursor] { return cursor.next(); };
    int16_t units = dataLengthBE(p, next);   // 0 or negative: an empty value
    ValueText v{p->valueText};

    while (units > 0) {
        // Plain bytes in hand: one unit each.
        const size_t limit = std::min(cursor.inHand(), static_cast<size_t>(units));
        const size_t n = plainRunLength(cursor.at(), limit, cursor.loadEnd());
        if (n > 0) {
            v.plainRun(cursor.at(), n, cursor.loadEnd());
            cursor.take(n);
            units = static_cast<int16_t>(units - static_cast<int16_t>(n));
            continue;
        }
        // Any other character, or the first one behind a block or buffer end.
        const CodedChar c = codedCharAfter(next(), next, version3, units);
        if (c.ch > kSpace)
            v.character(static_cast<char>(c.ch));
        else if (c.isPlainLineEnd())
            v.lineEnd();
        else if (c.ch == kSpace)
            v.blank();
        // Other control characters (an attributed 13 among them) are dropped.
    }
    return v.finish();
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
    const bool version3 = p->isVersion3 != 0;
    // A wide index: with lastField 32767 a 16-bit one would wrap.
    const int32_t last = p->lastField;
    for (int32_t i = 0; i <= last; ++i) handOver(p, decodeValue(p, cursor, version3));
    cursor.sync();
}

} // namespace fcdb

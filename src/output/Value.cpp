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
} // namespace

int decodeFieldValue(FilterProc *p) {
    char *const text = p->valueText;
    int16_t units = nextDataLengthBE(p);   // 0 or negative: an empty value
    int stored = 0;
    bool atStart = true;
    bool inBlankRun = false;
    int runStart = 0;

    while (units > 0) {
        const CodedChar c = nextCodedChar(p, units);
        int ch = c.ch;
        if (c.isPlainLineEnd()) {
            if (atStart) continue;
            if (text[stored - 1] == kHyphen) continue;
            ch = kSpace;
        }
        if (ch > kSpace) {
            if (stored < kValueTextMax) text[stored++] = static_cast<char>(ch);
            atStart = false;
            inBlankRun = false;
        } else if (ch == kSpace) {
            if (atStart) continue;
            if (!inBlankRun) {
                inBlankRun = true;
                runStart = stored;
            }
            if (stored < kValueTextMax) text[stored++] = kSpace;
        }
        // Other control characters (an attributed 13 among them) are dropped.
    }
    const int length = inBlankRun ? runStart : stored;
    text[length] = '\0';
    return length;
}

void outputFieldValue(FilterProc *p) {
    const int length = decodeFieldValue(p);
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

} // namespace fcdb

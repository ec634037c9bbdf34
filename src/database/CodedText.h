// Coded text through the data cursor: the format's decoding of one character
// (fcdbformat/CodedText.h) over nextDataByte.
#ifndef FCDB_DATABASE_CODEDTEXT_H
#define FCDB_DATABASE_CODEDTEXT_H

#include "database/Cursor.h"

#include "fcdbformat/CodedText.h"

namespace fcdb {

using format::CodedChar;
using format::codedCharAfter;

// The next character of the object under the cursor.
[[gnu::always_inline]] inline CodedChar nextCodedChar(FilterProc *p, int16_t &units) {
    return codedCharAfter(nextDataByte(p), [p] { return nextDataByte(p); }, p->isVersion3 != 0, units);
}

} // namespace fcdb

#endif

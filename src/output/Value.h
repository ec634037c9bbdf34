#ifndef FCDB_OUTPUT_VALUE_H
#define FCDB_OUTPUT_VALUE_H

#include "filter/FilterProc.h"

namespace fcdb {

// Reads one record entry at the cursor, builds its text in valueText (at most
// 1024 characters) and hands it to the host in chunks of at most 128.
void outputFieldValue(FilterProc *p);

// The values of fields 0 to lastField, one after another: outputFieldValue
// for each, with the data cursor kept in registers from one to the next.
void outputFieldValues(FilterProc *p);

// Builds the text only; answers its length. outputFieldValue = this + hand over.
int decodeFieldValue(FilterProc *p);

} // namespace fcdb

#endif

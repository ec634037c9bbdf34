// The database walks used across the filter: widths and the record locator.
#ifndef FCDB_DATABASE_DATABASE_H
#define FCDB_DATABASE_DATABASE_H

#include "filter/FilterProc.h"

namespace fcdb {

// Fills `width` from the field-definition area (version 3) or the first
// record; in version 2 also counts the fields into lastField.
void computeFieldWidths(FilterProc *p);

constexpr int kRecordFound = 0;
constexpr int kNoRecord = 0xFFFF;

// Finds the record whose search starts at recordPos and sets the data cursor
// at its first data byte: kRecordFound, or kNoRecord.
int locateRecord(FilterProc *p);

} // namespace fcdb

#endif

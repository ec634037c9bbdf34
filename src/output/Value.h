#ifndef FCDB_OUTPUT_VALUE_H
#define FCDB_OUTPUT_VALUE_H

#include "filter/FilterProc.h"

namespace fcdb {

// The values of fields 0 to lastField of the record at the cursor, one after
// another: each entry's text is built in valueText (at most 1024 characters)
// and handed to the host in chunks of at most 128.
void outputFieldValues(FilterProc *p);

} // namespace fcdb

#endif

// The system and host services the filter calls: the process heap,
// RaiseException, and the host libraries brevix and tavorn.
#ifndef FCDB_FILTER_PLATFORM_H
#define FCDB_FILTER_PLATFORM_H

#if defined(_WIN32)
#  include <windows.h>
#else
#  include "winheap.h"
#endif
#include "brevix.h"
#include "tavorn.h"

#endif

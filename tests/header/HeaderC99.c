/* The public header compiles as plain C99: a host written in C includes it
 * and can name every type and entry point. */
#include "fcdbfilter.h"

#include <stddef.h>

typedef char FieldDescIs68[sizeof(FieldDesc) == 68 ? 1 : -1];
typedef char StreamInfoNameAt24[offsetof(StreamInfo, formatName) == 24 ? 1 : -1];
typedef char HostIoSeekIsSlot3[offsetof(HostIo, seek) == HOSTIO_SLOT_SEEK * sizeof(void *) ? 1 : -1];

VwGetRtnsFn fcdbHeaderCheckTable = VwGetRtns;
VwStreamOpenFn fcdbHeaderCheckOpen = VwStreamOpen;

/* The protocol's numbers, as hosts written before the names had them. */
typedef char OpenAnswers[FCDB_OPEN_OK == 0 && FCDB_OPEN_REFUSED_STRUCTURE == 9 && FCDB_OPEN_REFUSED_HEADER == 10 ? 1 : -1];
typedef char InfoQueries[VWINFO_FIRST == 1 && VWINFO_OUTPUT_SLOTS_AT == 2 && VWINFO_FILTER_ID == 7 &&
                         VWINFO_BUILD_DATE == 8 && VWINFO_BUILD_TIME == 9 && VWINFO_LAST == 13 &&
                         VWINFO_ANSWER_SIZE == 12 ? 1 : -1];

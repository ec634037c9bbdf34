/* The public header compiles as plain C99: a host written in C includes it
 * and can name every type and entry point. */
#include "fcdbfilter.h"

#include <stddef.h>

typedef char FieldDescIs68[sizeof(FieldDesc) == 68 ? 1 : -1];
typedef char StreamInfoNameAt24[offsetof(StreamInfo, formatName) == 24 ? 1 : -1];
typedef char HostIoSeekIsSlot3[offsetof(HostIo, seek) == HOSTIO_SLOT_SEEK * sizeof(void *) ? 1 : -1];

VwGetRtnsFn fcdbHeaderCheckTable = VwGetRtns;
VwStreamOpenFn fcdbHeaderCheckOpen = VwStreamOpen;

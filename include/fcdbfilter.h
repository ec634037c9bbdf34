/*
 * fcdbfilter.h - the host's view of the First Choice database import filter.
 *
 * A host loads libfcdbfilter.so (fcdbfilter.dll on 64-bit Windows), takes the
 * routine table from VwGetRtns and drives one open file per FilterProc:
 *
 *   proc = VwAllocProc();
 *   VwLocalUp(hostWord, &local, proc, optionArg);   every output slot -> SODummy
 *   VwSetSoRtn(SO_BREAK, myBreak, proc); ...        install output routines
 *   VwSetUser(user1, user2, proc);
 *   VwStreamOpen(stream, 0, 0, &info, proc)         FCDB_OPEN_OK, or refused
 *   VwStreamSection(stream, proc);                  field descriptions
 *   VwStreamRead(stream, proc);                     records, until SoBreak answers 1
 *   VwStreamClose(stream, proc);
 *   VwLocalDown(local, &hostWord);
 *   VwFreeProc(proc);
 *
 * Every call on one FilterProc runs on the caller's thread and must not
 * overlap another call on the same FilterProc; distinct FilterProcs are
 * independent. The filter starts no threads, takes no locks, logs nothing and
 * throws nothing: failures are small integer results only.
 *
 * Compiles as C99 and as C++. The library is built for 64-bit targets, where
 * FilterProc is a 3104-byte block laid out for 8-byte pointers. The browser
 * build links the filter into its host on wasm32, where the same fields have
 * 4-byte pointers (a 2496-byte block, output slots from byte 1856); there every
 * call through a pointer is checked against the callee's type, so the host
 * installs every output routine the filter calls and calls VwStreamClose with
 * no arguments, as it is declared.
 */
#ifndef FCDBFILTER_H
#define FCDBFILTER_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(FCDB_BUILDING_FILTER)
#    define FCDB_API __declspec(dllexport)
#  else
#    define FCDB_API __declspec(dllimport)
#  endif
#else
#  if defined(FCDB_BUILDING_FILTER)
#    define FCDB_API __attribute__((visibility("default")))
#  else
#    define FCDB_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Opaque blocks owned by the filter.                                        */

/* Per-open instance block, 3104 bytes. Owned by the filter from VwAllocProc
 * to VwFreeProc; the host never frees it itself. Info query
 * VWINFO_OUTPUT_SLOTS_AT reports the byte position of its first output
 * routine slot (1872). */
typedef struct FilterProc FilterProc;

/* Block handed out by VwLocalUp and taken back by VwLocalDown (56 bytes). */
typedef struct FilterLocal FilterLocal;

/* ------------------------------------------------------------------------ */
/* Host I/O. Owned by the host; must stay valid during every stream call.    */

typedef struct HostIo HostIo;

/* Slot 1 of HostIo: read up to `count` bytes (count <= 512) into `dest`.
 * `*countRead` is preset to 0 by the filter; the host stores the number of
 * bytes it placed at the start of `dest` (only the low 16 bits are used, and
 * a count above `count` is taken as `count`). Result 0 = success; 0 bytes
 * with result 0 means end of file. */
typedef int32_t (*HostIoReadFn)(HostIo *io, void *dest, uint32_t count, uint32_t *countRead);

/* Slot 3 of HostIo: move the file position to `offset` counted from the start
 * of the file (`origin` is always 0). Result 0 = success. A host should refuse
 * (non-zero) a seek beyond the end of the file or to a negative offset: the
 * filter's structure checks rely on it. `offset` carries a signed 32-bit
 * offset in its bits; values from 0x80000000 on are negative. */
typedef int32_t (*HostIoSeekFn)(HostIo *io, int32_t origin, uint32_t offset);

/* The filter only calls slots 1 and 3, always with the HostIo itself first.
 * A host may embed this record at the start of a larger one of its own. */
struct HostIo {
    void        *slot0;          /* not used by the filter */
    HostIoReadFn read;           /* slot 1 */
    void        *slot2;          /* not used by the filter */
    HostIoSeekFn seek;           /* slot 3 */
};
#define HOSTIO_SLOT_READ 1
#define HOSTIO_SLOT_SEEK 3

/* Stream handle given to every stream entry point. The filter reads only the
 * fourth pointer-sized field, `io`. Owned by the host. */
typedef struct HostStream {
    void   *reserved[3];         /* the host's own; not touched by the filter */
    HostIo *io;
} HostStream;

/* Filled by VwStreamOpen (bytes 4..7 and 24..47 only; every other byte is
 * left as the host set it). Owned by the host. */
typedef struct StreamInfo {
    uint32_t reserved0;          /* byte 0: not touched */
    uint32_t flags;              /* byte 4: 0x10100 */
    uint8_t  reserved8[16];      /* bytes 8..23: not touched */
    char     formatName[24];     /* byte 24: "First Choice (Database)" and NUL */
} StreamInfo;
#define FCDB_STREAMINFO_FLAGS 0x10100u
#define FCDB_FORMAT_NAME "First Choice (Database)"

/* ------------------------------------------------------------------------ */
/* Output routines. Installed by the host with VwSetSoRtn; every call passes  */
/* the routine's own arguments first and the two user words last.           */

/* The generic slot type: a slot holds any of the routines below, stored
 * unchanged and cast back to its own type when called. */
typedef void (*SoRoutine)(void);

/* Break kinds handed to SoBreak. */
#define BREAK_END_OF_DATA   2    /* value 0: no more records */
#define BREAK_END_OF_RECORD 5    /* value: file offset where the next record's search starts */

/* Identifier 5. The low 16 bits of the answer: 1 = stop, anything else = go on. */
typedef int32_t (*SoBreakFn)(uint32_t kind, uint32_t value, void *user1, void *user2);
/* Identifiers 10 and 11: one chunk of a field value, 0..128 bytes, not
 * NUL-terminated, valid only during the call; more = 1 when chunks follow. */
typedef void (*SoFieldTextFn)(const char *text, uint32_t length, uint32_t more, void *user1, void *user2);
/* Identifiers 13 and 17. */
typedef void (*SoFieldsFn)(void *user1, void *user2);
/* Identifier 15: one field description, valid only during the call. */
typedef struct FieldDesc FieldDesc;
typedef void (*SoFieldDefFn)(const FieldDesc *field, void *user1, void *user2);
/* Identifier 18: always (2, 0, 0). */
typedef void (*SoSectionKindFn)(int32_t kind, int32_t a, int32_t b, void *user1, void *user2);
/* Identifier 99: always (84, 2415020, 1, 0). */
typedef void (*SoSectionSettingFn)(int32_t a, int32_t julianDay, int32_t c, int32_t d, void *user1, void *user2);

/* The identifiers the filter calls (1..150 are accepted by VwSetSoRtn). */
#define SO_BREAK           5
#define SO_FIELDTEXT       10
#define SO_FIELDTEXTMORE   11
#define SO_BEGINFIELDS     13
#define SO_FIELDDEF        15
#define SO_ENDFIELDS       17
#define SO_SECTIONKIND     18
#define SO_SECTIONSETTING  99

/* Field description, 68 bytes, little-endian integers. */
struct FieldDesc {
    uint32_t size;               /* byte 0: 68 */
    uint32_t displayWidth;       /* byte 4: display width in characters, 1..250 */
    char     name[40];           /* byte 8: 0..39 bytes of the DOS code page, NUL-terminated */
    uint32_t kind;               /* byte 48: 12 */
    uint8_t  reserved52[12];     /* byte 52: zero */
    uint32_t flags;              /* byte 64: 1 */
};

/* ------------------------------------------------------------------------ */
/* The routine table filled by VwGetRtns: 36 slots, whatever the version.    */

typedef void (*VwRoutine)(void);
typedef struct FilterRoutines {
    VwRoutine slot[36];
} FilterRoutines;
#define VWRTN_STREAMOPEN       0
#define VWRTN_STREAMSECTION    1
#define VWRTN_STREAMREAD       2
#define VWRTN_STREAMTELL       3
#define VWRTN_STREAMSEEK       4
#define VWRTN_GETINFO          5
#define VWRTN_GETDATA          6
#define VWRTN_SETDATA          7
#define VWRTN_LOCALUP          8
#define VWRTN_LOCALDOWN        9
#define VWRTN_ALLOCPROC       10
#define VWRTN_FREEPROC        11
#define VWRTN_SETUSER         12
#define VWRTN_SETSORTN        13
#define VWRTN_STREAMCLOSE     14
#define VWRTN_STREAMREADRECORD 17
#define VWRTN_DOSPECIAL       18     /* table version 19 and later */

/* Size of PositionData, copied by VwGetData and VwSetData. */
#define FCDB_POSITIONDATA_SIZE 8

/* The answers of VwStreamOpen. */
#define FCDB_OPEN_OK                 0
#define FCDB_OPEN_REFUSED_STRUCTURE  9    /* not a First Choice database, or its block structure is damaged */
#define FCDB_OPEN_REFUSED_HEADER     10   /* the header rules the file out: no records, or named blocks missing */

/* The queries of VwGetInfo: VWINFO_FIRST..VWINFO_LAST are answered, into an
 * area of VWINFO_ANSWER_SIZE bytes. The others of the range (1, 3..6, 10..13)
 * have fixed numeric answers of 2 or 4 bytes. */
#define VWINFO_FIRST            1
#define VWINFO_OUTPUT_SLOTS_AT  2    /* 2 bytes: byte position of the first output slot in FilterProc */
#define VWINFO_FILTER_ID        7    /* 2 bytes: the filter's identifier, 1214 */
#define VWINFO_BUILD_DATE       8    /* 12 bytes: "Mmm dd yyyy" and NUL */
#define VWINFO_BUILD_TIME       9    /* 9 bytes: "hh:mm:ss" and NUL */
#define VWINFO_LAST             13
#define VWINFO_ANSWER_SIZE      12

/* ------------------------------------------------------------------------ */
/* Entry points (the library exports exactly these 21 names).                */

/* Fills `routines` for table version `version`: slots 34, 35 always; 0..17
 * from version 1; 18 from 19; 19..22 from 23; 23..33 from 30. Slots the
 * version does not reach keep what the host put there. */
FCDB_API void VwGetRtns(FilterRoutines *routines, uint16_t version);

/* Queries VWINFO_FIRST..VWINFO_LAST: writes the answer (2, 4, 9 or 12 bytes)
 * and returns 1; any other query writes nothing and returns 0. The area must
 * hold VWINFO_ANSWER_SIZE bytes. */
FCDB_API int32_t VwGetInfo(void *answer, uint16_t query);

/* A new zeroed FilterProc, or null when the heap cannot supply one. */
FCDB_API FilterProc *VwAllocProc(void);
FCDB_API void VwFreeProc(FilterProc *proc);
/* The two words handed back, untouched, as the last arguments of every output call. */
FCDB_API void VwSetUser(void *user1, void *user2, FilterProc *proc);
/* Copy the 8-byte reading position (record position, records done) out of / into `proc`. */
FCDB_API void VwGetData(void *dest, FilterProc *proc);
FCDB_API void VwSetData(const void *src, FilterProc *proc);
FCDB_API int32_t VwDoSpecial(void);

/* One routine under four names: reads no argument, does nothing. Callable
 * with any argument list; it is also the filler of every unset output slot. */
FCDB_API void SODummy(void);
FCDB_API void VwStreamClose(void);
FCDB_API void VwGetSectionData(void);
FCDB_API void VwSetSectionData(void);

/* Resets every output slot to SODummy and hands out a FilterLocal (or null
 * when the heap fails) whose scratch size comes from host option 112. */
FCDB_API void VwLocalUp(void *hostWord, FilterLocal **localOut, FilterProc *proc, void *optionArg);
FCDB_API void VwLocalDown(FilterLocal *local, void **hostWordOut);
/* Installs `routine` (null = SODummy) under identifier 1..150 (not 119, 120). */
FCDB_API void VwSetSoRtn(int16_t id, SoRoutine routine, FilterProc *proc);

/* FCDB_OPEN_OK, FCDB_OPEN_REFUSED_STRUCTURE or FCDB_OPEN_REFUSED_HEADER.
 * `unused2` and `unused3` are not looked at; `info` may be null. */
FCDB_API int32_t VwStreamOpen(HostStream *stream, void *unused2, void *unused3, StreamInfo *info, FilterProc *proc);
FCDB_API int32_t VwStreamSection(HostStream *stream, FilterProc *proc);
FCDB_API int32_t VwStreamRead(HostStream *stream, FilterProc *proc);
/* Returns the answer of its SoBreak call. */
FCDB_API int32_t VwStreamReadRecord(HostStream *stream, uint32_t recordPos, FilterProc *proc);
FCDB_API int32_t VwStreamTell(HostStream *stream, FilterProc *proc);
/* 0, or -1 when the host refuses the seek. */
FCDB_API int32_t VwStreamSeek(HostStream *stream, FilterProc *proc);

/* Types of the routine table's slots, for hosts that call through it. */
typedef int32_t (*VwStreamOpenFn)(HostStream *, void *, void *, StreamInfo *, FilterProc *);
typedef int32_t (*VwStreamSectionFn)(HostStream *, FilterProc *);
typedef int32_t (*VwStreamReadFn)(HostStream *, FilterProc *);
typedef int32_t (*VwStreamTellFn)(HostStream *, FilterProc *);
typedef int32_t (*VwStreamSeekFn)(HostStream *, FilterProc *);
typedef int32_t (*VwGetInfoFn)(void *, uint16_t);
typedef void (*VwGetDataFn)(void *, FilterProc *);
typedef void (*VwSetDataFn)(const void *, FilterProc *);
typedef void (*VwLocalUpFn)(void *, FilterLocal **, FilterProc *, void *);
typedef void (*VwLocalDownFn)(FilterLocal *, void **);
typedef FilterProc *(*VwAllocProcFn)(void);
typedef void (*VwFreeProcFn)(FilterProc *);
typedef void (*VwSetUserFn)(void *, void *, FilterProc *);
typedef void (*VwSetSoRtnFn)(int16_t, SoRoutine, FilterProc *);
typedef void (*VwStreamCloseFn)(HostStream *, FilterProc *);
typedef int32_t (*VwStreamReadRecordFn)(HostStream *, uint32_t, FilterProc *);
typedef void (*VwGetRtnsFn)(FilterRoutines *, uint16_t);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* FCDBFILTER_H */

// The per-open instance block and the FilterLocal block, byte for byte.
//
// Their memory layout is part of the interface (info query 2 tells the host
// where the output slots begin), so every offset is checked at compile time
// below: for the 64-bit targets the library is built for, and for wasm32
// (the browser build, with 4-byte pointers), where the same fields follow in
// the same order, each at its natural alignment. Fields are grouped by the
// code that owns them:
//   reader       input/Reader.h        bufLeft .. stream
//   cursor       database/Cursor.h     curBlock, blockOff, nextBlock
//   locator      database/Locator.cpp  recEndBlock, nextRecordBlock
//   open         database/Open.cpp     lastRecord .. firstRecordBlock
//   widths       database/Widths.cpp   width, defaultWidth (and version 2 lastField)
//   values       output/Value.cpp      valueText
//   records      output/Records.cpp    recordPos, recordsDone
//   slots        filter/Routines.cpp   soRoutines, soRoutinesExt
#ifndef FCDB_FILTER_FILTERPROC_H
#define FCDB_FILTER_FILTERPROC_H

#include "fcdbfilter.h"

#include <cstddef>
#include <cstdint>

namespace fcdb {

constexpr int kSoSlots = 127;
constexpr int kSoExtSlots = 21;
constexpr int kBufferSize = 512;
constexpr int kValueTextMax = 1024;

} // namespace fcdb

struct FilterProc {
    // PositionData: the 8 bytes VwGetData / VwSetData copy as a unit.
    uint32_t recordPos;          // file offset where the current record's search starts
    int16_t recordsDone;         // records delivered by VwStreamRead in this pass
    uint8_t positionSpare[2];    // zero after allocation; carried along by the copies
    // Reader.
    int16_t bufLeft;             // buffered bytes not yet consumed; negative = used up
    uint16_t bufLen;             // bytes held in buffer (0..512)
    uint32_t bufStart;           // file offset from which buffer was filled
    uint8_t buffer[fcdb::kBufferSize];
    uint8_t *bufNext;            // next unconsumed byte of buffer
    uint16_t readSize;           // bytes asked of the host on the next refill (<= 512)
    HostStream *stream;          // stream of the current stream call
    // Data cursor.
    int16_t curBlock;            // block being walked
    uint16_t blockOff;           // position of the next byte inside curBlock
    int16_t nextBlock;           // version 2: link to the chain's following block
    // Record locator.
    int16_t recEndBlock;         // last block of the current record
    int16_t nextRecordBlock;     // version 2: first block of the following record
    // Database, set by the open.
    int16_t lastRecord;          // record count - 1
    int16_t lastField;           // field count - 1
    uint16_t isVersion3;         // 1 for the version 3 layout, else 0
    uint8_t width[256];          // display width of fields 0..255
    uint8_t defaultWidth;        // display width of fields beyond 255
    uint16_t spareWord;          // zero after allocation; nothing reads it
    int16_t formBlock;           // first block of the form
    int16_t formEndBlock;        // last (version 2: highest) block of the form
    int16_t fieldDefBlock;       // first block of the field-definition area, or no block
    int16_t fieldDefEndBlock;    // last block of its run (0 when none was found)
    int16_t lastBlock;           // highest block number of the file
    int16_t firstRecordBlock;    // block of the first record
    // Field value output.
    char valueText[fcdb::kValueTextMax + 1];
    // Output routine slots.
    SoRoutine soRoutines[fcdb::kSoSlots];
    uint64_t spareSlots[2];      // zero after allocation; never touched again
    SoRoutine soRoutinesExt[fcdb::kSoExtSlots];
    // Host words and the block's own address.
    void *user1;
    void *user2;
    uint64_t spareTail;          // zero after allocation; never touched again
    FilterProc *self;
};

struct FilterLocal {
    uint64_t leading[3];         // zero; nothing reads them afterwards
    void *hostWord;              // first argument of VwLocalUp, handed back by VwLocalDown
    FilterLocal *self;           // the block's own address; released through it
    void *scratch;               // zero-filled scratch buffer
    uint32_t scratchSize;        // its size in bytes
};

#if defined(__wasm32__)
// wasm32: pointers and routine slots are 4 bytes; the 64-bit spare words keep
// their width and their 8-byte alignment, which puts 4 bytes of padding
// before spareSlots and before spareTail.
static_assert(sizeof(void *) == 4 && alignof(uint64_t) == 8, "wasm32: 4-byte pointers, 8-byte aligned u64");
static_assert(offsetof(FilterProc, recordPos) == 0);
static_assert(offsetof(FilterProc, recordsDone) == 4);
static_assert(offsetof(FilterProc, positionSpare) == 6);
static_assert(offsetof(FilterProc, bufLeft) == 8);
static_assert(offsetof(FilterProc, bufLen) == 10);
static_assert(offsetof(FilterProc, bufStart) == 12);
static_assert(offsetof(FilterProc, buffer) == 16);
static_assert(offsetof(FilterProc, bufNext) == 528);
static_assert(offsetof(FilterProc, readSize) == 532);
static_assert(offsetof(FilterProc, stream) == 536);
static_assert(offsetof(FilterProc, curBlock) == 540);
static_assert(offsetof(FilterProc, blockOff) == 542);
static_assert(offsetof(FilterProc, nextBlock) == 544);
static_assert(offsetof(FilterProc, recEndBlock) == 546);
static_assert(offsetof(FilterProc, nextRecordBlock) == 548);
static_assert(offsetof(FilterProc, lastRecord) == 550);
static_assert(offsetof(FilterProc, lastField) == 552);
static_assert(offsetof(FilterProc, isVersion3) == 554);
static_assert(offsetof(FilterProc, width) == 556);
static_assert(offsetof(FilterProc, defaultWidth) == 812);
static_assert(offsetof(FilterProc, spareWord) == 814);
static_assert(offsetof(FilterProc, formBlock) == 816);
static_assert(offsetof(FilterProc, formEndBlock) == 818);
static_assert(offsetof(FilterProc, fieldDefBlock) == 820);
static_assert(offsetof(FilterProc, fieldDefEndBlock) == 822);
static_assert(offsetof(FilterProc, lastBlock) == 824);
static_assert(offsetof(FilterProc, firstRecordBlock) == 826);
static_assert(offsetof(FilterProc, valueText) == 828);
static_assert(offsetof(FilterProc, soRoutines) == 1856, "info query 2 reports this offset");
static_assert(offsetof(FilterProc, spareSlots) == 2368);
static_assert(offsetof(FilterProc, soRoutinesExt) == 2384);
static_assert(offsetof(FilterProc, user1) == 2468);
static_assert(offsetof(FilterProc, user2) == 2472);
static_assert(offsetof(FilterProc, spareTail) == 2480);
static_assert(offsetof(FilterProc, self) == 2488);
static_assert(sizeof(FilterProc) == 2496);

static_assert(offsetof(FilterLocal, hostWord) == 24);
static_assert(offsetof(FilterLocal, self) == 28);
static_assert(offsetof(FilterLocal, scratch) == 32);
static_assert(offsetof(FilterLocal, scratchSize) == 36);
static_assert(sizeof(FilterLocal) == 40);

static_assert(sizeof(FieldDesc) == 68);
static_assert(offsetof(FieldDesc, displayWidth) == 4);
static_assert(offsetof(FieldDesc, name) == 8);
static_assert(offsetof(FieldDesc, kind) == 48);
static_assert(offsetof(FieldDesc, reserved52) == 52);
static_assert(offsetof(FieldDesc, flags) == 64);
static_assert(offsetof(StreamInfo, flags) == 4);
static_assert(offsetof(StreamInfo, formatName) == 24);
static_assert(sizeof(FCDB_FORMAT_NAME) == 24);
static_assert(offsetof(HostStream, io) == 12);
static_assert(offsetof(HostIo, read) == HOSTIO_SLOT_READ * 4);
static_assert(offsetof(HostIo, seek) == HOSTIO_SLOT_SEEK * 4);
static_assert(sizeof(FilterRoutines) == 36 * 4);
#else
static_assert(sizeof(void *) == 8, "the instance block is laid out for 64-bit pointers");
static_assert(offsetof(FilterProc, recordPos) == 0);
static_assert(offsetof(FilterProc, recordsDone) == 4);
static_assert(offsetof(FilterProc, positionSpare) == 6);
static_assert(offsetof(FilterProc, bufLeft) == 8);
static_assert(offsetof(FilterProc, bufLen) == 10);
static_assert(offsetof(FilterProc, bufStart) == 12);
static_assert(offsetof(FilterProc, buffer) == 16);
static_assert(offsetof(FilterProc, bufNext) == 528);
static_assert(offsetof(FilterProc, readSize) == 536);
static_assert(offsetof(FilterProc, stream) == 544);
static_assert(offsetof(FilterProc, curBlock) == 552);
static_assert(offsetof(FilterProc, blockOff) == 554);
static_assert(offsetof(FilterProc, nextBlock) == 556);
static_assert(offsetof(FilterProc, recEndBlock) == 558);
static_assert(offsetof(FilterProc, nextRecordBlock) == 560);
static_assert(offsetof(FilterProc, lastRecord) == 562);
static_assert(offsetof(FilterProc, lastField) == 564);
static_assert(offsetof(FilterProc, isVersion3) == 566);
static_assert(offsetof(FilterProc, width) == 568);
static_assert(offsetof(FilterProc, defaultWidth) == 824);
static_assert(offsetof(FilterProc, spareWord) == 826);
static_assert(offsetof(FilterProc, formBlock) == 828);
static_assert(offsetof(FilterProc, formEndBlock) == 830);
static_assert(offsetof(FilterProc, fieldDefBlock) == 832);
static_assert(offsetof(FilterProc, fieldDefEndBlock) == 834);
static_assert(offsetof(FilterProc, lastBlock) == 836);
static_assert(offsetof(FilterProc, firstRecordBlock) == 838);
static_assert(offsetof(FilterProc, valueText) == 840);
static_assert(offsetof(FilterProc, soRoutines) == 1872, "info query 2 reports this offset");
static_assert(offsetof(FilterProc, spareSlots) == 2888);
static_assert(offsetof(FilterProc, soRoutinesExt) == 2904);
static_assert(offsetof(FilterProc, user1) == 3072);
static_assert(offsetof(FilterProc, user2) == 3080);
static_assert(offsetof(FilterProc, spareTail) == 3088);
static_assert(offsetof(FilterProc, self) == 3096);
static_assert(sizeof(FilterProc) == 3104);

static_assert(offsetof(FilterLocal, hostWord) == 24);
static_assert(offsetof(FilterLocal, self) == 32);
static_assert(offsetof(FilterLocal, scratch) == 40);
static_assert(offsetof(FilterLocal, scratchSize) == 48);
static_assert(sizeof(FilterLocal) == 56);

static_assert(sizeof(FieldDesc) == 68);
static_assert(offsetof(FieldDesc, displayWidth) == 4);
static_assert(offsetof(FieldDesc, name) == 8);
static_assert(offsetof(FieldDesc, kind) == 48);
static_assert(offsetof(FieldDesc, reserved52) == 52);
static_assert(offsetof(FieldDesc, flags) == 64);
static_assert(offsetof(StreamInfo, flags) == 4);
static_assert(offsetof(StreamInfo, formatName) == 24);
static_assert(sizeof(FCDB_FORMAT_NAME) == 24);
static_assert(offsetof(HostStream, io) == 24);
static_assert(offsetof(HostIo, read) == HOSTIO_SLOT_READ * 8);
static_assert(offsetof(HostIo, seek) == HOSTIO_SLOT_SEEK * 8);
static_assert(sizeof(FilterRoutines) == 36 * 8);
#endif

#endif

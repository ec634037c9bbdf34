// The First Choice database file: a header, then 128-byte blocks. The
// filter's walks and the host's repair both take their numbers from here.
//
// Block numbers are 16-bit words compared as signed values; block n starts at
// the signed 32-bit offset n * 128 (numbers from 0x8000 on give negative
// offsets, which hosts refuse), and 0xFFFF is "no block".
#ifndef FCDBFORMAT_LAYOUT_H
#define FCDBFORMAT_LAYOUT_H

#include <cstdint>

namespace fcdb::layout {

// Header (DbHeader), file offsets.
constexpr int32_t kHdrFormBlock = 0;          // u16: first block of the form
constexpr int32_t kHdrBlockWord = 2;          // u16: v3 last block; v2 first record block
constexpr int32_t kHdrRecordCount = 6;        // u16
constexpr int32_t kHdrMarker = 8;             // u8: 12
constexpr int32_t kHdrSignature = 9;          // 8 bytes "GERBILDB" (the name field, FileKind.h)
constexpr int32_t kHdrVersion = 17;           // u8: '3' selects version 3
constexpr int32_t kHdrFieldCount = 22;        // u16, version 3
constexpr int32_t kHdrFieldDefBlock = 32;     // u16, version 3; 0xFFFF = none

constexpr uint8_t kMarkerByte = 12;
constexpr char kSignature[8] = {'G', 'E', 'R', 'B', 'I', 'L', 'D', 'B'};
constexpr uint8_t kVersion3Char = '3';

// Blocks.
constexpr int32_t kBlockSize = 128;
constexpr int16_t kNoBlock = -1;              // the word 0xFFFF
constexpr uint16_t kNoBlockWord = 0xFFFF;     // kNoBlock as a header word or link holds it
constexpr int32_t kReachableBlocks = 32768;   // block numbers reach 0..32767
constexpr int32_t kFirstDataBlockV2 = 1;      // block 0 holds the header
constexpr int32_t kFirstDataBlockV3 = 8;      // blocks 0..7 hold the header

inline int32_t blockOffset(int16_t block) { return static_cast<int32_t>(block) * kBlockSize; }

// Block header and data starts.
constexpr int32_t kKindAt = 0;                // v3 any block: u8 kind
constexpr int32_t kLinkAt = 0;                // v2 any block: u16 next block of the chain
constexpr uint16_t kBlockDataStart = 2;       // further blocks of any object
constexpr uint16_t kRecordDataStart = 4;      // record's first block (both layouts)
constexpr uint16_t kFormDataStart = 8;        // form's first block (both layouts)
constexpr uint16_t kFieldDefDataStart = 4;    // field-definition area's first block (v3)
constexpr int32_t kRunLengthAt = 2;           // v3 first block: u16 run length
constexpr int32_t kNextRecordAt = 2;          // v2 record first block: u16 next record

// Version 3 kind bytes: 0x80 + t starts a run of object type t.
constexpr uint8_t kRunStart = 0x80;
constexpr uint8_t kTypeRecord = 1;
constexpr uint8_t kTypeForm = 2;
constexpr uint8_t kTypeFieldDef = 3;
constexpr int kKindRecordStart = kRunStart + kTypeRecord;     // 0x81
constexpr int kKindFormStart = kRunStart + kTypeForm;         // 0x82
constexpr int kKindFieldDefStart = kRunStart + kTypeFieldDef; // 0x83

// Coded text.
constexpr int kLineEnd = 13;                  // plain byte 13; two units in version 3
constexpr int kAttributedFrom = 0x80;         // bytes from here on carry an attribute byte
constexpr int kCharBits = 0x7F;               // an attributed byte's character without kAttrAsStored
constexpr uint8_t kAttrAsStored = 0x08;       // character is the byte itself, else byte & kCharBits
constexpr uint8_t kAttrMarked = 0x10;         // form: the character belongs to a field name
constexpr uint8_t kAttrExtraByte = 0x40;      // one more byte follows the attribute
constexpr uint8_t kExtraLinkMark = 0x01;      // form: in the extra byte, a link mark

} // namespace fcdb::layout

#endif

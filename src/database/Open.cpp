// Opening: recognise a First Choice database by its header, walk its whole
// block structure once (the version 3 block census, or the version 2 chains),
// work out the field widths and stand at the first record.
// The answers are fcdbfilter.h's FCDB_OPEN_*.
#include "database/Database.h"
#include "fcdbformat/Layout.h"
#include "input/Reader.h"

#include <bitset>
#include <cstring>

namespace fcdb {
namespace {

constexpr int kOpened = FCDB_OPEN_OK;
constexpr int kRefusedStructure = FCDB_OPEN_REFUSED_STRUCTURE;
constexpr int kRefusedHeader = FCDB_OPEN_REFUSED_HEADER;

constexpr uint16_t kHeaderReadSize = 64;
constexpr uint16_t kChainReadSize = 8;
constexpr uint16_t kCensusReadSize = 4;

void fillStreamInfo(StreamInfo *info) {
    if (info == nullptr) return;
    const uint32_t flags = FCDB_STREAMINFO_FLAGS;
    std::memcpy(reinterpret_cast<unsigned char *>(info) + offsetof(StreamInfo, flags), &flags, sizeof flags);
    std::memcpy(reinterpret_cast<unsigned char *>(info) + offsetof(StreamInfo, formatName), FCDB_FORMAT_NAME,
                sizeof FCDB_FORMAT_NAME);
}

void resetForOpen(FilterProc *p, HostStream *stream) {
    p->readSize = kHeaderReadSize;
    p->stream = stream;
    p->bufLeft = 0;
    p->bufLen = 0;
    p->bufStart = 0;
    p->recordsDone = 0;
    p->defaultWidth = 10;
    std::memset(p->width, 10, sizeof p->width);
}

bool endReachable(FilterProc *p, int16_t block) {
    return seekTo(p, layout::blockOffset(block) + (layout::kBlockSize - 1)) == 0;
}

// A run's first block, its kind byte just read: skip byte 1, read the run
// length n, and give back the remainder n - 1 (16-bit: a length of 0, 1 or
// above 0x8000 expects no more).
static_assert(layout::kRunLengthAt == 2);
int16_t runRemainder(FilterProc *p, uint16_t &n) {
    skipByte(p);
    n = readWordLE(p);
    return static_cast<int16_t>(n - 1);
}

int censusVersion3(FilterProc *p) {
    if (!endReachable(p, p->formBlock) || !endReachable(p, p->lastBlock)) return kRefusedHeader;
    if (p->fieldDefBlock != layout::kNoBlock && !endReachable(p, p->fieldDefBlock)) return kRefusedHeader;

    p->firstRecordBlock = 0;
    p->readSize = kCensusReadSize;
    int16_t records = -1;
    int16_t remainder = 0;
    int runKind = 0;
    // A wide counter: with lastBlock 0x7FFF a 16-bit one would wrap.
    for (int32_t b = layout::kFirstDataBlockV3; b <= p->lastBlock; ++b) {
        const int16_t block = static_cast<int16_t>(b);
        seekTo(p, layout::blockOffset(block));
        const int k = readByte(p) & 0xFF;
        uint16_t n = 0;
        if (remainder > 0) {
            if (k != runKind) return kRefusedStructure;
            remainder = static_cast<int16_t>(remainder - 1);
        } else if (k == layout::kKindFormStart) {
            if (block != p->formBlock) return kRefusedStructure;
            runKind = layout::kTypeForm;
            remainder = runRemainder(p, n);
            p->formEndBlock = static_cast<int16_t>(block + n - 1);
        } else if (k == layout::kKindFieldDefStart) {
            if (block != p->fieldDefBlock) return kRefusedStructure;
            runKind = layout::kTypeFieldDef;
            remainder = runRemainder(p, n);
            p->fieldDefEndBlock = static_cast<int16_t>(block + n - 1);
        } else if (k == layout::kKindRecordStart) {
            records = static_cast<int16_t>(records + 1);
            if (p->firstRecordBlock == 0) p->firstRecordBlock = block;
            runKind = layout::kTypeRecord;
            remainder = runRemainder(p, n);
        }
        // Any other kind belongs to no object and is passed over.
    }
    if (records != p->lastRecord || remainder > 0 || p->formEndBlock == 0) return kRefusedStructure;
    return kOpened;
}

// Version 2 chains: every block of every chain is visited at most once in the
// whole open, so a chain that comes back to a block (or two chains that share
// one) refuses the file, and the walk is bounded by the blocks of the file.
class ChainWalk {
public:
    explicit ChainWalk(FilterProc *p) : p_(p) {}

    // Visits block b: false when it was visited before or its end is not
    // reachable. Gives b's link (bytes 0..1) and, for a record's first block,
    // bytes 2..3 through `second`.
    static_assert(layout::kNextRecordAt == 2);
    bool visit(int16_t b, int16_t &link, int16_t *second = nullptr) {
        const uint16_t index = static_cast<uint16_t>(b);
        if (seen_.test(index)) return false;
        seen_.set(index);
        if (b > p_->lastBlock) p_->lastBlock = b;
        seekTo(p_, layout::blockOffset(b));
        link = static_cast<int16_t>(readWordLE(p_));
        if (second != nullptr) *second = static_cast<int16_t>(readWordLE(p_));
        return endReachable(p_, b);
    }

private:
    FilterProc *p_;
    std::bitset<65536> seen_;   // 8 KiB on the stack; nothing comes from the heap
};

int walkVersion2(FilterProc *p, uint16_t headerRecordCount) {
    if (p->formBlock == layout::kNoBlock) return kRefusedHeader;
    p->readSize = kChainReadSize;
    ChainWalk walk(p);

    int16_t b = p->formBlock;
    do {
        if (b > p->formEndBlock) p->formEndBlock = b;
        int16_t link;
        if (!walk.visit(b, link)) return kRefusedStructure;
        b = link;
    } while (b != layout::kNoBlock);

    uint32_t chainRecords = 0;
    for (int16_t r = p->firstRecordBlock; r != layout::kNoBlock;) {
        int16_t c, next;
        if (!walk.visit(r, c, &next)) return kRefusedStructure;
        ++chainRecords;
        while (c != layout::kNoBlock) {
            int16_t link;
            if (!walk.visit(c, link)) return kRefusedStructure;
            c = link;
        }
        r = next;
    }
    // The chain holds the records there are: a header that counts more would
    // have the last one delivered again and again. Counts compare unsigned.
    if (chainRecords < headerRecordCount) p->lastRecord = static_cast<int16_t>(chainRecords - 1);
    return kOpened;
}

// The header is read in one pass from offset 0, in this order.
static_assert(layout::kHdrBlockWord == layout::kHdrFormBlock + 2 && layout::kHdrRecordCount == layout::kHdrBlockWord + 4);
static_assert(layout::kHdrMarker == layout::kHdrRecordCount + 2 && layout::kHdrSignature == layout::kHdrMarker + 1);
static_assert(layout::kHdrVersion == layout::kHdrSignature + sizeof layout::kSignature);

int readHeaderAndCheckSignature(FilterProc *p, uint16_t &recordCount) {
    p->formBlock = static_cast<int16_t>(readWordLE(p));
    p->lastBlock = static_cast<int16_t>(readWordLE(p));
    skipByte(p);
    skipByte(p);
    recordCount = readWordLE(p);
    p->lastRecord = static_cast<int16_t>(recordCount - 1);
    if (recordCount == 0) return kRefusedHeader;

    if (readByte(p) != layout::kMarkerByte) return kRefusedStructure;
    for (char expected : layout::kSignature)
        if (readByte(p) != static_cast<unsigned char>(expected)) return kRefusedStructure;
    p->isVersion3 = (readByte(p) == layout::kVersion3Char) ? 1 : 0;
    return kOpened;
}

} // namespace
} // namespace fcdb

using namespace fcdb;

extern "C" FCDB_API int32_t VwStreamOpen(HostStream *stream, void *, void *, StreamInfo *info, FilterProc *p) {
    fillStreamInfo(info);
    if (p == nullptr) return kRefusedStructure;
    resetForOpen(p, stream);

    uint16_t recordCount = 0;
    if (int refused = readHeaderAndCheckSignature(p, recordCount)) return refused;

    if (p->isVersion3) {
        seekTo(p, layout::kHdrFieldCount);
        p->lastField = static_cast<int16_t>(readWordLE(p) - 1);
        seekTo(p, layout::kHdrFieldDefBlock);
        p->fieldDefBlock = static_cast<int16_t>(readWordLE(p));
    } else {
        p->firstRecordBlock = p->lastBlock;
        p->lastBlock = 0;
        p->lastField = -1;
        p->fieldDefBlock = layout::kNoBlock;
    }
    p->formEndBlock = 0;
    p->fieldDefEndBlock = 0;

    const int walked = p->isVersion3 ? censusVersion3(p) : walkVersion2(p, recordCount);
    if (walked != kOpened) return walked;

    computeFieldWidths(p);

    p->recordPos = static_cast<uint32_t>(layout::blockOffset(p->firstRecordBlock));
    seekTo(p, static_cast<int32_t>(p->recordPos));
    p->readSize = kBufferSize;
    return kOpened;
}

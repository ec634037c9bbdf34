// The record locator: a record found where the search starts, one found by
// the version 3 forward search, none found, and version 2's rule against
// the last block.
#include "DbBuilder.h"
#include "DbTestSupport.h"
#include "TestHost.h"

#include "database/Cursor.h"
#include "database/Database.h"

#include <gtest/gtest.h>

namespace fcdb::test {
namespace {

using dbt::Log;
using dbt::refillAt;
using dbt::seekEv;

// A FilterProc over `f` as an open of it leaves what the locator reads
// (the layout, and in version 2 the last block), with its reader emptied so
// that the locator's own host calls show in the log.
struct LocatorOn {
    FilterSession s;
    FilterProc *p;
    LocatorOn(const Built &f, bool version3, int16_t lastBlock = 0) : s(f.bytes), p(s.proc()) {
        dbt::aimReader(p, s.io().stream());
        p->isVersion3 = version3 ? 1 : 0;
        p->lastBlock = lastBlock;
    }
    int locateAt(uint32_t block) {
        p->recordPos = block * 128;
        return locateRecord(p);
    }
};

TEST(LocatorVersion3, FoundWhereTheSearchStarts) {
    // Record 0 is a run of three blocks, 9..11.
    Built f = Db::v3({"A"}).record({std::string(300, 'r')}).build();
    ASSERT_EQ(f.layout.recordBlocks[0], (std::vector<int>{9, 10, 11}));
    LocatorOn o(f, true);
    EXPECT_EQ(o.locateAt(9), kRecordFound);
    EXPECT_EQ(o.p->curBlock, 9);
    EXPECT_EQ(o.p->recEndBlock, 11);
    EXPECT_EQ(o.p->blockOff, 4);
    EXPECT_EQ(o.p->readSize, 512);
    EXPECT_EQ(tellOffset(o.p), 9u * 128 + 4);
    // One 2-byte probe, then the record's data come in a full buffer.
    Log want{seekEv(9 * 128)};
    refillAt(want, 9 * 128, 2, 2);
    refillAt(want, 9 * 128 + 2, 512, 3 * 128 - 2);
    EXPECT_EQ(o.s.io().log(), want) << describe(o.s.io().log());
    EXPECT_EQ(nextDataLengthBE(o.p), 300);
}

TEST(LocatorVersion3, RunOfThreeHundredBlocks) {
    Built f = Db::v3({"A", "B"})
                  .record({std::string(18850, 'a'), std::string(18850, 'b')})
                  .record({"next", "one"})
                  .build();
    ASSERT_EQ(f.layout.recordBlocks[0].size(), 300u);
    LocatorOn o(f, true);
    EXPECT_EQ(o.locateAt(9), kRecordFound);
    EXPECT_EQ(o.p->recEndBlock, 9 + 299);
    // The next search starts right after the run, on the next record.
    EXPECT_EQ(o.locateAt(o.p->recEndBlock + 1), kRecordFound);
    EXPECT_EQ(o.p->curBlock, f.layout.recordBlocks[1][0]);
}

TEST(LocatorVersion3, SearchesForwardOverOtherKinds) {
    // Form 8, record 0 at 9, blocks of kinds 0x00, 0x02 and 0xFF at 10..12,
    // record 1 at 13.
    Built f = Db::v3({"A"})
                  .record({"a"})
                  .gapBefore(1, 1, 0x00)
                  .gapBefore(1, 1, 0x02)
                  .gapBefore(1, 1, 0xFF)
                  .record({"b"})
                  .build();
    ASSERT_EQ(f.layout.recordBlocks[1][0], 13);
    LocatorOn o(f, true);
    EXPECT_EQ(o.locateAt(10), kRecordFound);
    EXPECT_EQ(o.p->curBlock, 13);
    EXPECT_EQ(o.p->recEndBlock, 13);
    EXPECT_EQ(tellOffset(o.p), 13u * 128 + 4);
    Log want;
    for (uint32_t b = 10; b <= 13; ++b) {
        want.push_back(seekEv(b * 128));
        refillAt(want, b * 128, 2, 2);
    }
    refillAt(want, 13 * 128 + 2, 512, 128 - 2);
    EXPECT_EQ(o.s.io().log(), want) << describe(o.s.io().log());
}

TEST(LocatorVersion3, NoneFound) {
    // Form 8, record at 9, then two blocks of kind 0x00 up to the end at 12.
    const Built f = Db::v3({"A"}).record({"a"}).gapBefore(1, 2, 0x00).build();
    ASSERT_EQ(f.bytes.size(), 12u * 128);
    struct Case {
        std::string label;
        size_t fileSize;
        uint32_t from;
    };
    for (const Case &c : {Case{"the file ends at a block boundary", 12 * 128, 10},
                          Case{"the file ends inside the last block", 12 * 128 - 64, 10},
                          Case{"the search starts at the end", 12 * 128, 12}}) {
        SCOPED_TRACE(c.label);
        Built cut = f;
        cut.truncate(c.fileSize);
        LocatorOn o(cut, true);
        EXPECT_EQ(o.locateAt(c.from), kNoRecord);
        EXPECT_EQ(o.p->recEndBlock, 12) << "the block at which reading failed";
        EXPECT_EQ(o.p->curBlock, 12);
        EXPECT_EQ(o.p->readSize, 2);
        for (const IoEvent &e : o.s.io().log())
            if (e.kind == IoEvent::Read) {
                EXPECT_EQ(e.asked, 2u);
            }
    }
    // A search that starts beyond the end: the refused seek ends it at once.
    LocatorOn o(f, true);
    EXPECT_EQ(o.locateAt(40), kNoRecord);
    EXPECT_EQ(o.p->recEndBlock, 40);
}

TEST(LocatorVersion3, RunLengthZero) {
    Built f = Db::v3({"A"}).record({"a"}).record({"b"}).build();
    f.setRunLength(f.layout.recordBlocks[0][0], 0);
    LocatorOn o(f, true);
    EXPECT_EQ(o.locateAt(9), kNoRecord);
    EXPECT_EQ(o.p->recEndBlock, 8);
}

// A position that is not a block's start is not corrected: the search
// probes every 128th byte from it.
TEST(LocatorVersion3, PositionInsideABlock) {
    Built f;
    f.bytes.assign(20 * 128, 0);
    f.setByte(11 * 128 + 64, 0x81).setWord(11 * 128 + 64 + 2, 2);
    LocatorOn o(f, true);
    o.p->recordPos = 9 * 128 + 64;
    EXPECT_EQ(locateRecord(o.p), kRecordFound);
    EXPECT_EQ(o.p->curBlock, 11);
    EXPECT_EQ(o.p->recEndBlock, 12);
    EXPECT_EQ(tellOffset(o.p), 11u * 128 + 64 + 4);
}

// ------------------------------------------------------------ version 2

Built version2Blocks() {
    Built f;
    f.bytes.assign(42 * 128, 0);
    f.setLink(12, 33).setWord(12 * 128 + 2, 5);
    f.setLink(41, 7).setWord(41 * 128 + 2, 8);
    return f;
}

TEST(LocatorVersion2, InsideTheLastBlock) {
    LocatorOn v(version2Blocks(), false, 40);
    EXPECT_EQ(v.locateAt(12), kRecordFound);
    EXPECT_EQ(v.p->curBlock, 12);
    EXPECT_EQ(v.p->nextBlock, 33);
    EXPECT_EQ(v.p->nextRecordBlock, 5);
    EXPECT_EQ(v.p->recEndBlock, 40);
    EXPECT_EQ(v.p->blockOff, 4);
    EXPECT_EQ(v.p->readSize, 512);
    EXPECT_EQ(tellOffset(v.p), 12u * 128 + 4);
}

TEST(LocatorVersion2, BeyondTheLastBlock) {
    LocatorOn v(version2Blocks(), false, 40);
    EXPECT_EQ(v.locateAt(41), kNoRecord);
    // The four header bytes are read all the same.
    EXPECT_EQ(v.p->nextBlock, 7);
    EXPECT_EQ(v.p->nextRecordBlock, 8);
    Log want{seekEv(41 * 128)};
    refillAt(want, 41 * 128, 512, 128);
    EXPECT_EQ(v.s.io().log(), want) << describe(v.s.io().log());
}

TEST(LocatorVersion2, BeyondTheFile) {
    LocatorOn v(version2Blocks(), false, 200);
    EXPECT_EQ(v.locateAt(100), kRecordFound) << "the answer looks at curBlock and lastBlock only";
    EXPECT_EQ(v.p->nextBlock, -1);
    EXPECT_EQ(v.p->nextRecordBlock, -1);
}

} // namespace
} // namespace fcdb::test

// The data cursor's block steps: along the links of a version 2 chain, on to
// the next block of a version 3 run, and past the end of the data.
#include "DbBuilder.h"
#include "DbTestSupport.h"
#include "TestHost.h"

#include "database/Cursor.h"

#include <gtest/gtest.h>

#include <vector>

namespace fcdb::test {
namespace {

using dbt::Log;
using dbt::refillAt;

// Byte i of block b in a patterned file (links, where set, overwrite bytes 0..1).
uint8_t pat(int b, int i) { return static_cast<uint8_t>(b * 37 + i * 3 + 1); }

Built patterned(int blocks) {
    Built f;
    f.bytes.resize(static_cast<size_t>(blocks) * 128);
    for (int b = 0; b < blocks; ++b)
        for (int i = 0; i < 128; ++i) f.bytes[static_cast<size_t>(b) * 128 + i] = pat(b, i);
    return f;
}

// A FilterProc over `f` with the cursor at byte `off` of `block`.
struct CursorAt {
    FilterSession s;
    FilterProc *p;
    CursorAt(const Built &f, bool version3, int16_t block, uint16_t off, int16_t next = -1) : s(f.bytes), p(s.proc()) {
        dbt::aimReader(p, s.io().stream());
        p->isVersion3 = version3 ? 1 : 0;
        p->curBlock = block;
        p->blockOff = off;
        p->nextBlock = next;
        seekTo(p, block * 128 + off);
    }
    // `inFile`: every byte lies in the file, so between calls the reader
    // stands at byte blockOff of curBlock.
    std::vector<int> take(size_t n, bool inFile = true) {
        std::vector<int> out;
        for (size_t i = 0; i < n; ++i) {
            out.push_back(nextDataByte(p));
            if (inFile && p->blockOff % 128 != 0) {
                EXPECT_EQ(tellOffset(p), static_cast<uint32_t>(p->curBlock * 128 + p->blockOff));
            }
        }
        return out;
    }
};

std::vector<int> bytesOf(int block, int from, int to) {
    std::vector<int> out;
    for (int i = from; i <= to; ++i) out.push_back(pat(block, i));
    return out;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(CursorSteps, FromByte126InBothLayouts) {
    Built f = patterned(42);
    f.setLink(20, 12).setLink(12, 33);
    {
        CursorAt c(f, true, 20, 126);
        EXPECT_EQ(c.take(3), (std::vector<int>{pat(20, 126), pat(20, 127), pat(21, 2)}));
        EXPECT_EQ(c.p->blockOff, 3);
        EXPECT_EQ(c.p->curBlock, 21);
    }
    {
        CursorAt c(f, false, 20, 126, 12);
        EXPECT_EQ(c.take(3), (std::vector<int>{pat(20, 126), pat(20, 127), pat(12, 2)}));
        EXPECT_EQ(c.p->blockOff, 3);
        EXPECT_EQ(c.p->curBlock, 12);
        EXPECT_EQ(c.p->nextBlock, 33) << "the new block's link";
    }
}

TEST(CursorSteps, Version3TwoBlockRun) {
    CursorAt c(patterned(30), true, 20, 4);
    // Bytes 0 and 1 of block 21 are never handed out; then the cursor runs on
    // into whatever block follows.
    EXPECT_EQ(c.take(124 + 126 + 1), bytesOf(20, 4, 127) + bytesOf(21, 2, 127) + bytesOf(22, 2, 2));
    EXPECT_EQ(c.p->curBlock, 22);
}

TEST(CursorSteps, Version2ChainGoingBack) {
    Built f = patterned(42);
    f.setLink(40, 12).setLink(12, 0xFFFF);
    CursorAt c(f, false, 40, 4, 12);
    EXPECT_EQ(c.take(124 + 126), bytesOf(40, 4, 127) + bytesOf(12, 2, 127));
    EXPECT_EQ(c.p->curBlock, 12);
    EXPECT_EQ(c.p->nextBlock, -1);
}

// A step to a block already in the buffer costs no host call; one to a
// block elsewhere costs a refill there.
TEST(CursorSteps, Version2StepHostCalls) {
    Built f = patterned(42);
    f.setLink(2, 3).setLink(3, 40).setLink(40, 0xFFFF);
    CursorAt c(f, false, 2, 4, 3);
    c.s.io().resetLog();
    c.take(124 + 126);   // blocks 2 and 3: one refill from byte 4 of block 2
    Log want;
    refillAt(want, 2 * 128 + 4, 512, 512);
    EXPECT_EQ(c.s.io().log(), want) << describe(c.s.io().log());
    EXPECT_EQ(c.take(1), std::vector<int>{pat(40, 2)});
    want.push_back(dbt::seekEv(40 * 128));
    refillAt(want, 40 * 128, 512, 2 * 128);
    EXPECT_EQ(c.s.io().log(), want) << describe(c.s.io().log());
}

TEST(CursorSteps, Version3EndOfFileGives255ForEver) {
    CursorAt c(patterned(22), true, 21, 120);
    const std::vector<int> got = c.take(8 + 400, false);
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 8), bytesOf(21, 120, 127));
    for (size_t i = 8; i < got.size(); ++i) ASSERT_EQ(got[i], 255) << "byte " << i;
    EXPECT_EQ(c.p->curBlock, 25);
}

// After a chain's last block the cursor steps to block 0xFFFF, which the host
// refuses: it hands out 255s, never bytes from wherever the host stood.
TEST(CursorSteps, Version2PastTheChainsEnd) {
    Built f = patterned(42);
    f.setLink(12, 0xFFFF);
    CursorAt c(f, false, 12, 120, -1);
    const std::vector<int> got = c.take(8 + 400, false);
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 8), bytesOf(12, 120, 127));
    for (size_t i = 8; i < got.size(); ++i) ASSERT_EQ(got[i], 255) << "byte " << i;
    EXPECT_EQ(c.p->curBlock, -1);
    EXPECT_EQ(c.p->nextBlock, -1);
}

TEST(CursorSteps, LengthsAreBigEndianAndSigned) {
    Built f = patterned(4);
    f.setByte(128 + 4, 0x01).setByte(128 + 5, 0x2C).setByte(128 + 6, 0x80).setByte(128 + 7, 0x00);
    CursorAt c(f, true, 1, 4);
    EXPECT_EQ(nextDataLengthBE(c.p), 300);
    EXPECT_EQ(nextDataLengthBE(c.p), -32768);
}

} // namespace
} // namespace fcdb::test

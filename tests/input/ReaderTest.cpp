// The buffered reader over the shared in-memory host: what each operation
// hands out and, exactly, which host calls it makes.
#include "TestHost.h"
#include "input/Reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace fcdb::test {
namespace {

// Byte i of the test file: distinct for a long stretch, never 0xFF.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7 + 3) % 251);
    return v;
}

// A FilterProc over a MemHostIo, in the state VwStreamOpen starts the reader in.
struct Reader {
    MemHostIo io;
    FilterProc *p;
    explicit Reader(std::vector<uint8_t> data, uint16_t readSize = 64) : io(std::move(data)), p(VwAllocProc()) {
        p->stream = io.stream();
        p->readSize = readSize;
    }
    ~Reader() { VwFreeProc(p); }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // The reader filled from `offset` (one byte taken), the log cleared.
    void fillAt(int32_t offset) {
        EXPECT_EQ(seekTo(p, offset), 0);
        EXPECT_EQ(readByte(p), io.data()[offset]);
        io.resetLog();
    }
};

#define EXPECT_LOG(r, ...) EXPECT_EQ((r).io.log(), (std::vector<IoEvent>{__VA_ARGS__})) << describe((r).io.log())

TEST(Reader, FileShorterThanReadSize) {
    Reader r(pattern(10), 64);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(readByte(r.p), r.io.data()[i]) << "byte " << i;
        if (i == 0) {
            EXPECT_EQ(tellOffset(r.p), 1u);
        }
    }
    EXPECT_EQ(r.p->bufLen, 10);
    EXPECT_EQ(readByte(r.p), -1);
    EXPECT_EQ(readByte(r.p), -1);
    EXPECT_LOG(r, seekEv(0), readEv(0, 64, 10), seekEv(10), readEv(10, 64, 0), seekEv(10), readEv(10, 64, 0));
    EXPECT_LT(r.p->bufLeft, 0);
    EXPECT_EQ(r.p->bufLen, 0);
    EXPECT_EQ(tellOffset(r.p), 10u);
}

struct SeekCase {
    const char *label;
    int32_t target;                   // buffer holds [100, 164)
    bool inBuffer;
    int32_t result;
};

TEST(Reader, SeeksInsideTheBufferCostNoHostCall) {
    const SeekCase cases[] = {
        {"bufStart", 100, true, 0},
        {"last buffered byte", 163, true, 0},
        {"the byte being read next", 101, true, 0},
        {"just behind the buffer", 164, false, 0},
        {"just before the buffer", 99, false, 0},
        {"the start of the file", 0, false, 0},
        {"a negative offset, refused", -1, false, -1},
        {"beyond the end, refused", 301, false, -1},
    };
    for (const SeekCase &c : cases) {
        SCOPED_TRACE(c.label);
        Reader r(pattern(300), 64);
        r.fillAt(100);
        EXPECT_EQ(seekTo(r.p, c.target), c.result);
        if (c.inBuffer) {
            EXPECT_LOG(r);
            EXPECT_EQ(tellOffset(r.p), static_cast<uint32_t>(c.target));
            EXPECT_EQ(readByte(r.p), r.io.data()[c.target]);
            EXPECT_LOG(r);
            continue;
        }
        EXPECT_LOG(r, seekEv(static_cast<uint32_t>(c.target), c.result));
        EXPECT_EQ(r.p->bufStart, static_cast<uint32_t>(c.target));
        EXPECT_EQ(r.p->bufLen, 0);
        EXPECT_EQ(r.p->bufLeft, 0);
        EXPECT_EQ(tellOffset(r.p), static_cast<uint32_t>(c.target));
        r.io.resetLog();
        if (c.result == 0) {
            // The next byte is fetched from the new offset.
            EXPECT_EQ(readByte(r.p), r.io.data()[c.target]);
            const uint32_t avail = std::min<uint32_t>(64, 300 - static_cast<uint32_t>(c.target));
            EXPECT_LOG(r, seekEv(static_cast<uint32_t>(c.target)), readEv(static_cast<uint32_t>(c.target), 64, avail));
        } else {
            // The refill seeks there again; refused, it reads nothing.
            EXPECT_EQ(readByte(r.p), -1);
            EXPECT_LOG(r, seekEv(static_cast<uint32_t>(c.target), -1));
        }
    }
}

TEST(Reader, ConsumedBufferCanBeReadAgainWithoutTheHost) {
    Reader r(pattern(20), 8);
    r.fillAt(4);
    for (int i = 5; i < 12; ++i) ASSERT_EQ(readByte(r.p), r.io.data()[i]);
    EXPECT_EQ(r.p->bufLeft, 0);
    EXPECT_EQ(tellOffset(r.p), 12u);
    EXPECT_EQ(seekTo(r.p, 4), 0);
    EXPECT_EQ(readByte(r.p), r.io.data()[4]);
    EXPECT_EQ(seekTo(r.p, 11), 0);
    EXPECT_EQ(readByte(r.p), r.io.data()[11]);
    EXPECT_LOG(r);
    EXPECT_EQ(readByte(r.p), r.io.data()[12]);   // the refill starts right behind the buffer
    EXPECT_LOG(r, seekEv(12), readEv(12, 8, 8));
}

TEST(Reader, ReadSizeFourFetchesFourBytesAHostRead) {
    Reader r(pattern(40), 4);
    EXPECT_EQ(seekTo(r.p, 17), 0);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(readByte(r.p), r.io.data()[17 + i]) << "byte " << 17 + i;
    EXPECT_LOG(r, seekEv(17), seekEv(17), readEv(17, 4, 4), seekEv(21), readEv(21, 4, 4));
    EXPECT_EQ(tellOffset(r.p), 22u);
}

TEST(Reader, ReadSizeIsTakenAtEachRefill) {
    Reader r(pattern(40), 2);
    EXPECT_EQ(readByte(r.p), r.io.data()[0]);
    r.p->readSize = 8;
    EXPECT_EQ(readByte(r.p), r.io.data()[1]);   // still buffered
    EXPECT_EQ(readByte(r.p), r.io.data()[2]);
    EXPECT_LOG(r, seekEv(0), readEv(0, 2, 2), seekEv(2), readEv(2, 8, 8));
}

TEST(Reader, ReadSizeAboveTheBufferAsksForTheBufferOnly) {
    Reader r(pattern(1000), 1000);
    EXPECT_EQ(readByte(r.p), r.io.data()[0]);
    EXPECT_LOG(r, seekEv(0), readEv(0, 512, 512));
    EXPECT_EQ(r.p->bufLen, 512);
}

TEST(Reader, SkipByteConsumesLikeReadByte) {
    Reader r(pattern(10), 2);
    skipByte(r.p);   // refills, drops byte 0
    skipByte(r.p);
    skipByte(r.p);   // refills, drops byte 2
    EXPECT_EQ(tellOffset(r.p), 3u);
    EXPECT_EQ(readByte(r.p), r.io.data()[3]);
    EXPECT_LOG(r, seekEv(0), readEv(0, 2, 2), seekEv(2), readEv(2, 2, 2));

    EXPECT_EQ(seekTo(r.p, 10), 0);
    r.io.resetLog();
    skipByte(r.p);   // at the end: nothing to drop, asked again next time
    EXPECT_LT(r.p->bufLeft, 0);
    EXPECT_EQ(readByte(r.p), -1);
    EXPECT_LOG(r, seekEv(10), readEv(10, 2, 0), seekEv(10), readEv(10, 2, 0));
}

struct WordCase {
    const char *label;
    std::vector<uint8_t> file;
    int32_t at;
    uint16_t readSize;
    uint16_t want;
};

TEST(Reader, ReadWordLE) {
    const WordCase cases[] = {
        {"little-endian", {0x34, 0x12, 0x99}, 0, 64, 0x1234},
        {"high bit of both bytes", {0xFE, 0x80}, 0, 64, 0x80FE},
        {"across a refill", {0x00, 0x01, 0x02, 0x03}, 1, 1, 0x0201},
        {"at the end of the file", {0x01, 0x02}, 2, 64, 0xFFFF},
        {"one byte left", {0x01, 0x02, 0x3C}, 2, 64, 0xFF3C},
        {"one byte left, zero", {0x00}, 0, 64, 0xFF00},
        {"empty file", {}, 0, 64, 0xFFFF},
    };
    for (const WordCase &c : cases) {
        SCOPED_TRACE(c.label);
        Reader r(c.file, c.readSize);
        EXPECT_EQ(seekTo(r.p, c.at), 0);
        EXPECT_EQ(readWordLE(r.p), c.want);
    }
}

TEST(Reader, PartialReadsDeliverEveryByteInOrder) {
    Reader r(pattern(20), 8);
    r.io.setMaxReadSize(3);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(readByte(r.p), r.io.data()[i]) << "byte " << i;
    EXPECT_EQ(readByte(r.p), -1);
    std::vector<IoEvent> want;
    for (uint32_t at = 0; at < 20; at += 3) {
        want.push_back(seekEv(at));
        want.push_back(readEv(at, 8, std::min<uint32_t>(3, 20 - at)));
    }
    want.push_back(seekEv(20));
    want.push_back(readEv(20, 8, 0));
    EXPECT_EQ(r.io.log(), want) << describe(r.io.log());
}

TEST(Reader, FailedReadIsAskedAgainAtTheSameOffset) {
    Reader r(pattern(100), 16);
    r.fillAt(40);
    for (int i = 41; i < 56; ++i) ASSERT_EQ(readByte(r.p), r.io.data()[i]);
    r.io.failReadAt(1);   // the next host read fails
    EXPECT_EQ(readByte(r.p), -1);
    EXPECT_EQ(r.p->bufLen, 0);
    EXPECT_LT(r.p->bufLeft, 0);
    EXPECT_EQ(r.p->bufStart, 56u);
    EXPECT_EQ(tellOffset(r.p), 56u);
    EXPECT_EQ(readByte(r.p), r.io.data()[56]);
    EXPECT_EQ(tellOffset(r.p), 57u);
    EXPECT_LOG(r, seekEv(56), readEv(56, 16, 0, 1), seekEv(56), readEv(56, 16, 16));
}

TEST(Reader, FailedReadWithBytesCountsAsNoBytes) {
    // A host that fails but still reports a count: the buffer holds nothing.
    struct FailingWithCount {
        HostIo io{nullptr, &read, nullptr, &seek};
        static int32_t read(HostIo *, void *dest, uint32_t count, uint32_t *got) {
            std::memset(dest, 0x41, count);
            *got = count;
            return 5;
        }
        static int32_t seek(HostIo *, int32_t, uint32_t) { return 0; }
    } host;
    HostStream stream{{}, &host.io};
    FilterProc *p = VwAllocProc();
    p->stream = &stream;
    p->readSize = 64;
    EXPECT_EQ(readByte(p), -1);
    EXPECT_EQ(p->bufLen, 0);
    EXPECT_EQ(seekTo(p, 0), 0);   // not inside a buffer that holds nothing
    EXPECT_EQ(tellOffset(p), 0u);
    VwFreeProc(p);
}

struct OverReportCase {
    const char *label;
    uint16_t readSize;
    uint32_t extra;   // added to the count the host reports
    uint16_t bufLen;  // what the reader keeps
};

TEST(Reader, OverReportedCountNeverReachesBeyondTheBuffer) {
    const OverReportCase cases[] = {
        {"readSize 4, 1000 more", 4, 1000, 4},
        {"readSize 512, 1000 more", 512, 1000, 512},
        {"readSize 512, count 0xFFFFFFFF", 512, 0xFFFFFFFFu - 512, 512},
        {"readSize 64, one more", 64, 1, 64},
        {"only the low 16 bits count", 64, 0x10000, 64},
    };
    for (const OverReportCase &c : cases) {
        SCOPED_TRACE(c.label);
        Reader r(pattern(2000), c.readSize);
        r.io.overReportAt(1, c.extra);
        for (uint32_t i = 0; i < c.readSize; ++i) ASSERT_EQ(readByte(r.p), r.io.data()[i]) << "byte " << i;
        EXPECT_EQ(r.p->bufLen, c.bufLen);
        EXPECT_EQ(r.p->bufLeft, 0);
        EXPECT_EQ(r.p->bufNext, r.p->buffer + c.readSize);
        // The byte behind the buffer comes from a new host read, not from
        // whatever follows the buffer inside the FilterProc.
        EXPECT_EQ(readByte(r.p), r.io.data()[c.readSize]);
        EXPECT_EQ(r.io.log().back(), readEv(c.readSize, c.readSize, c.readSize)) << describe(r.io.log());
        EXPECT_EQ(r.io.reads(), 2u);
    }
}

TEST(Reader, BufLeftStaysNegativeThroughManyFailedReads) {
    for (bool endOfFile : {true, false}) {
        SCOPED_TRACE(endOfFile ? "end of file" : "every read fails");
        Reader r(pattern(300), 512);
        r.io.setLogging(false);
        EXPECT_EQ(seekTo(r.p, endOfFile ? 300 : 100), 0);
        if (!endOfFile) r.io.failEveryReadFrom(1);
        for (int i = 0; i < 40000; ++i) {
            const int got = (i % 3 == 2) ? (skipByte(r.p), -1) : readByte(r.p);
            ASSERT_EQ(got, -1) << "call " << i;
            ASSERT_LT(r.p->bufLeft, 0) << "call " << i;
        }
        EXPECT_EQ(r.p->bufLen, 0);
        EXPECT_EQ(tellOffset(r.p), endOfFile ? 300u : 100u);
        EXPECT_EQ(r.io.reads(), 40000u);
        if (endOfFile) continue;
        // Once the host delivers again, reading resumes at the offset asked for.
        r.io.failEveryReadFrom(0);
        EXPECT_EQ(readByte(r.p), r.io.data()[100]);
        EXPECT_EQ(r.p->bufLen, 200);
        EXPECT_EQ(r.p->bufLeft, 199);
    }
}

// A seek the host refuses inside a refill is a failed read: no host read, no
// bytes, bufLeft negative, and the buffer claims no offsets. Both kinds of
// refusal: the host keeps its old position, or stands at the end.
TEST(Reader, RefusedSeekInsideRefillReadsNothing) {
    for (auto mode : {MemHostIo::RefusedSeek::KeepPosition, MemHostIo::RefusedSeek::PositionAtEnd}) {
        SCOPED_TRACE(mode == MemHostIo::RefusedSeek::KeepPosition ? "keeps position" : "position at end");
        {
            Reader r(pattern(300), 64);
            r.io.setRefusedSeek(mode);
            EXPECT_EQ(seekTo(r.p, 100), 0);
            r.io.refuseSeekAt(2);   // the refill's own seek
            EXPECT_EQ(readByte(r.p), -1);
            EXPECT_LOG(r, seekEv(100), seekEv(100, -1));
            EXPECT_EQ(r.p->bufLen, 0);
            EXPECT_LT(r.p->bufLeft, 0);
            EXPECT_EQ(tellOffset(r.p), 100u);
            r.io.resetLog();
            EXPECT_EQ(readByte(r.p), r.io.data()[100]);   // tried again, same offset
            EXPECT_LOG(r, seekEv(100), readEv(100, 64, 64));
        }
        {
            // A walk that steps to block 0xFFFF lands at offset -128: refused.
            // The buffer must not then claim -128..383 with bytes from elsewhere.
            Reader r(pattern(2048), 512);
            r.io.setRefusedSeek(mode);
            r.fillAt(100);   // the host now stands at 612
            EXPECT_EQ(seekTo(r.p, -128), -1);
            EXPECT_EQ(readByte(r.p), -1);
            EXPECT_EQ(readWordLE(r.p), 0xFFFF);
            EXPECT_EQ(r.p->bufLen, 0);
            r.io.resetLog();
            EXPECT_EQ(seekTo(r.p, 200), 0);
            EXPECT_EQ(readByte(r.p), r.io.data()[200]);
            EXPECT_EQ(readByte(r.p), r.io.data()[201]);
            EXPECT_LOG(r, seekEv(200), seekEv(200), readEv(200, 512, 512));
        }
    }
}

TEST(Reader, MissingHostOperationsReadNothing) {
    FilterProc *p = VwAllocProc();
    p->readSize = 64;
    EXPECT_EQ(readByte(p), -1);            // no stream
    EXPECT_EQ(seekTo(p, 10), -1);
    HostStream noIo{{}, nullptr};
    p->stream = &noIo;
    EXPECT_EQ(readByte(p), -1);
    EXPECT_EQ(seekTo(p, 0), -1);
    HostIo empty{};
    HostStream emptyIo{{}, &empty};
    p->stream = &emptyIo;
    EXPECT_EQ(readWordLE(p), 0xFFFF);
    EXPECT_LT(p->bufLeft, 0);
    VwFreeProc(p);
}

} // namespace
} // namespace fcdb::test

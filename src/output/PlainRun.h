// Plain runs of a record entry's coded text: bytes from 0x20 to 0x7F, each a
// whole character of one unit (a blank, or a character above 32). Most of a
// memo is made of them, and all of most short values, so the value output
// finds where a run ends among the bytes in hand and copies it into the
// value in one go, and takes a short entry made only of them whole.
//
// With SSE2 (every x86-64: the Linux and the Windows builds) the scan and the
// copy go 16 bytes at a time and a short entry is one 16-byte load; without
// it (or with FCDB_PORTABLE_PLAIN_RUNS, on any target) the scan goes byte by
// byte, the copy through memcpy, and short entries take the general path.
// The test suite runs the value tests over both builds.
#ifndef FCDB_OUTPUT_PLAINRUN_H
#define FCDB_OUTPUT_PLAINRUN_H

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(FCDB_PORTABLE_PLAIN_RUNS)
#define FCDB_PLAIN_RUNS_SSE2 1
#include <emmintrin.h>
#endif

namespace fcdb {

inline bool isPlainRunByte(uint8_t b) { return b >= 0x20 && b < 0x80; }

// How many bytes at the start of from[0, limit) are plain. The scan may read
// every byte up to `loadEnd` (from + limit <= loadEnd) and ignores those past
// `limit`.
[[gnu::always_inline]] inline size_t plainRunLength(const uint8_t *from, size_t limit, const uint8_t *loadEnd) {
    size_t i = 0;
#if FCDB_PLAIN_RUNS_SSE2
    // A signed compare: 0x20..0x7F lie above 0x1F, 0x80..0xFF are negative.
    const __m128i below = _mm_set1_epi8(0x1F);
    for (; i < limit && loadEnd - (from + i) >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
        const unsigned stops = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, below))) & 0xFFFFu;
        if (stops != 0) {
            i += static_cast<size_t>(std::countr_zero(stops));
            return i < limit ? i : limit;
        }
    }
    if (i >= limit) return limit;
#else
    (void)loadEnd;
#endif
    while (i < limit && isPlainRunByte(from[i])) ++i;
    return i;
}

// Copies n bytes from `from` to `to`. Every byte up to `storeEnd` may be
// written and every byte up to `loadEnd` read (to + n <= storeEnd, from + n
// <= loadEnd): the bytes copied past n are of no account.
[[gnu::always_inline]] inline void copyPlainRun(char *to, const uint8_t *from, size_t n, const char *storeEnd,
                                                const uint8_t *loadEnd) {
#if FCDB_PLAIN_RUNS_SSE2
    const ptrdiff_t whole = static_cast<ptrdiff_t>((n + 15) & ~size_t{15});
    if (whole <= storeEnd - to && whole <= loadEnd - from) {
        for (ptrdiff_t i = 0; i < whole; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i)));
        return;
    }
#else
    (void)storeEnd;
    (void)loadEnd;
#endif
    std::memcpy(to, from, n);
}

#if FCDB_PLAIN_RUNS_SSE2
// Units of an entry that fits, with its 2-byte length, in 16 bytes.
constexpr int kShortEntryUnits = 14;

// The entry at `from`, of `units` (0..14) units: when all of them are plain
// bytes, its text (the bytes from its first to its last character above 32)
// is copied to `to`, which has room for 16 bytes, and its length answered;
// else -1 and nothing is copied. Every byte up to `loadEnd` may be read
// (from + 16 <= loadEnd).
[[gnu::always_inline]] inline int copyShortPlainEntry(const uint8_t *from, int units, const uint8_t *loadEnd,
                                                      char *to) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
    const unsigned body = ((1u << units) - 1u) << 2;   // the bits of the units, behind the length
    const unsigned plain = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F))));
    if ((plain & body) != body) return -1;
    const unsigned blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
    const unsigned chars = body & ~blanks;
    // No character at all (a value of blanks, or none): first 16, length 0.
    const int first = std::countr_zero(chars | 0x10000u);
    const int length = std::max(0, static_cast<int>(std::bit_width(chars | 1u)) - first);
    if (loadEnd - from >= 32)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + (first & 15))));
    else
        std::memcpy(to, from + first, static_cast<size_t>(length));
    return length;
}
#endif

} // namespace fcdb

#endif

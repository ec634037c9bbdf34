// Plain runs of a record entry's coded text: bytes from 0x20 to 0x7F, each a
// whole character of one unit (a blank, or a character above 32). Most of a
// memo is made of them, so the value output finds where one ends among the
// bytes in hand and copies it into the value in one go.
//
// The scan and the copy go 16 bytes at a time with SSE2 where the target has
// it (every x86-64: the Linux and the Windows builds), else one byte at a
// time and through memcpy. FCDB_PORTABLE_PLAIN_RUNS selects the portable path
// on any target; the test suite runs the value tests once more built so.
#ifndef FCDB_OUTPUT_PLAINRUN_H
#define FCDB_OUTPUT_PLAINRUN_H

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

} // namespace fcdb

#endif

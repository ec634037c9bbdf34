// What is done to every byte of every value on its way from the filter to a
// file: the scans (the code page conversion looks for bytes above 0x7F, the
// CSV and JSON writers for the characters that need quotes or escapes) and
// the copies (into the
// record's text, into the line). Values are short, most below 16 bytes, so a
// value is taken in a few loads and moves, never byte by byte: a scan goes 16
// bytes at a time with SSE2 (every x86-64: the Linux and the Windows builds),
// else 8 at a time in a 64-bit word (WebAssembly, or any target with
// FCDB_PORTABLE_BYTES). Where SSE2 is, both are compiled and the tests run
// both.
#ifndef FCDB_HOST_BYTES_H
#define FCDB_HOST_BYTES_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#if defined(__SSE2__) && !defined(FCDB_PORTABLE_BYTES)
#define FCDB_BYTES_SSE2 1
#include <emmintrin.h>
#endif

namespace fcdb::host::bytes {

// Eight bytes in a word.
struct Words {
    using Chunk = uint64_t;
    static constexpr uint64_t kOnes = 0x0101010101010101u;
    static constexpr uint64_t kHighBits = 0x8080808080808080u;

    static Chunk load(const char *p) {
        Chunk c;
        std::memcpy(&c, p, sizeof c);
        return c;
    }
    // All of n (1 to 7) bytes, and none but them: two overlapping halves, or
    // the first, middle and last byte, repeated.
    static Chunk loadShort(const char *p, size_t n) {
        uint32_t low, high;
        if (n >= 4) {
            std::memcpy(&low, p, sizeof low);
            std::memcpy(&high, p + n - 4, sizeof high);
        } else {
            const auto byte = [&](size_t i) { return uint32_t{static_cast<unsigned char>(p[i])}; };
            low = high = byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16 | byte(0) << 24;
        }
        return uint64_t{high} << 32 | low;
    }
    static bool anyHigh(Chunk c) { return (c & kHighBits) != 0; }
    // Nonzero exactly when some byte is below `limit` (at most 0x80).
    static uint64_t bytesBelow(Chunk c, unsigned char limit) { return (c - kOnes * limit) & ~c & kHighBits; }
    static bool anyControl(Chunk c) { return bytesBelow(c, 0x20) != 0; }
    // Nonzero exactly when some byte is `b`.
    static uint64_t bytesOf(Chunk c, char b) { return bytesBelow(c ^ (kOnes * static_cast<unsigned char>(b)), 1); }
    template <char... Set>
    static bool anyOf(Chunk c) {
        return (bytesOf(c, Set) | ...) != 0;
    }
};

#if FCDB_BYTES_SSE2
// Sixteen bytes in an SSE2 register.
struct Sse2 {
    using Chunk = __m128i;

    static Chunk load(const char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
    // All of n (1 to 15) bytes, and none but them: two overlapping halves of
    // 8, or a word twice.
    static Chunk loadShort(const char *p, size_t n) {
        const auto load8 = [](const char *q) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(q)); };
        if (n >= 8) return _mm_unpacklo_epi64(load8(p), load8(p + n - 8));
        return _mm_set1_epi64x(static_cast<long long>(Words::loadShort(p, n)));
    }
    static bool anyHigh(Chunk c) { return _mm_movemask_epi8(c) != 0; }
    static bool anyControl(Chunk c) {   // a byte at most 0x1F: its minimum with 0x1F is itself
        return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(c, _mm_set1_epi8(0x1F)), c)) != 0;
    }
    template <char... Set>
    static bool anyOf(Chunk c) {
        return _mm_movemask_epi8((_mm_cmpeq_epi8(c, _mm_set1_epi8(Set)) | ...)) != 0;
    }
};
using Fastest = Sse2;
#else
using Fastest = Words;
#endif

// Whether `test` holds for one of the chunks that together hold every byte
// of `text`, and no other: whole chunks, the last one overlapping the one
// before; a text shorter than a chunk in one, some of its bytes twice.
template <typename Scan, typename Test>
bool anyChunk(std::string_view text, Test test) {
    constexpr size_t size = sizeof(typename Scan::Chunk);
    const char *p = text.data();
    const size_t n = text.size();
    if (n < size) return n > 0 && test(Scan::loadShort(p, n));
    for (size_t i = 0; i + size < n; i += size)
        if (test(Scan::load(p + i))) return true;
    return test(Scan::load(p + n - size));
}

// Whether some byte of `text` is above 0x7F.
template <typename Scan = Fastest>
bool anyAbove7F(std::string_view text) {
    return anyChunk<Scan>(text, [](typename Scan::Chunk c) { return Scan::anyHigh(c); });
}

// Whether some byte of `text` is one of Set.
template <typename Scan, char... Set>
bool anyOf(std::string_view text) {
    return anyChunk<Scan>(text, [](typename Scan::Chunk c) { return Scan::template anyOf<Set...>(c); });
}

// Whether some byte of `text` is a control character (below 0x20) or one of Set.
template <typename Scan, char... Set>
bool anyControlOr(std::string_view text) {
    return anyChunk<Scan>(text, [](typename Scan::Chunk c) {
        return Scan::anyControl(c) || Scan::template anyOf<Set...>(c);
    });
}

// Copies n bytes: up to 16 in two overlapping moves of the sizes loadShort
// takes, more through memcpy.
inline void copy(char *to, const char *from, size_t n) {
    const auto move = [&]<typename Word>(Word) {
        Word first, last;
        std::memcpy(&first, from, sizeof first);
        std::memcpy(&last, from + n - sizeof last, sizeof last);
        std::memcpy(to, &first, sizeof first);
        std::memcpy(to + n - sizeof last, &last, sizeof last);
    };
    if (n > 16)
        std::memcpy(to, from, n);
    else if (n >= 8)
        move(uint64_t{});
    else if (n >= 4)
        move(uint32_t{});
    else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

} // namespace fcdb::host::bytes

namespace fcdb::host {

// Bytes gathered at the end of a block of memory that only grows, for text
// made again and again (a record's values, lines on their way to a file):
// room is made without clearing it, and small appends make no call.
class Buffer {
public:
    const char *data() const { return data_.get(); }
    size_t size() const { return size_; }
    std::string_view view() const { return {data_.get(), size_}; }
    void clear() { size_ = 0; }
    void truncate(size_t size) { size_ = std::min(size, size_); }

    // Room for `n` more bytes at the end: write into it, then commit() up to
    // where it was written.
    char *room(size_t n) {
        if (capacity_ - size_ < n) grow(n);
        return data_.get() + size_;
    }
    void commit(const char *end) { size_ = static_cast<size_t>(end - data_.get()); }

    void append(std::string_view s) {
        bytes::copy(room(s.size()), s.data(), s.size());
        size_ += s.size();
    }
    void push(char c) {
        *room(1) = c;
        ++size_;
    }
    void fill(size_t n, char c) {
        std::memset(room(n), c, n);
        size_ += n;
    }

private:
    [[gnu::noinline]] void grow(size_t n) {
        const size_t capacity = std::max({size_t{256}, 2 * capacity_, size_ + n});
        std::unique_ptr<char[]> data(new char[capacity]);   // not cleared
        if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

} // namespace fcdb::host

#endif

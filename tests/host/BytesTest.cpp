// The per-value scans, both ways they are made (a word of 8 bytes, and SSE2
// where it is): every length up to a few chunks, the byte looked for at every
// position, among neighbours that differ from it by one bit or one step, and
// among bytes above 0x7F (which are no control characters). The
// copies and the buffer: every length, nothing written past the end.
#include "Bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace fcdb::host::bytes {
namespace {

bool above7F(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
}
bool needsQuotes(std::string_view s) {
    return s.find_first_of(std::string_view(",\"\r\n", 4)) != std::string_view::npos;
}
bool needsEscape(std::string_view s) {
    const auto escaped = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\'; };
    return std::any_of(s.begin(), s.end(), escaped);
}

template <typename Scan>
void scansEveryByte() {
    // Text around the bytes looked for: near misses of each, and NUL.
    const std::string backgrounds[] = {"a", "\x7F", "+-#!", std::string("\x0B\x0C\x0E\x09\x00\x2D", 6),
                                       "0698-348516", " \x21[]", "\x80\xFF\xA0"};
    const char wanted[] = {'\x80', '\xFF', '\xC3', ',', '"', '\r', '\n', '\\', '\x1F', '\x00'};
    for (const std::string &background : backgrounds) {
        for (size_t n = 0; n <= 40; ++n) {
            std::string text;
            for (size_t i = 0; i < n; ++i) text += background[i % background.size()];
            SCOPED_TRACE("length " + std::to_string(n));
            EXPECT_EQ(anyAbove7F<Scan>(text), above7F(text));
            EXPECT_EQ((anyOf<Scan, ',', '"', '\r', '\n'>(text)), needsQuotes(text));
            EXPECT_EQ((anyControlOr<Scan, '"', '\\'>(text)), needsEscape(text));
            for (size_t at = 0; at < n; ++at) {
                for (char c : wanted) {
                    std::string marked = text;
                    marked[at] = c;
                    SCOPED_TRACE("byte " + std::to_string(static_cast<unsigned char>(c)) + " at " + std::to_string(at));
                    EXPECT_EQ(anyAbove7F<Scan>(marked), above7F(marked));
                    EXPECT_EQ((anyOf<Scan, ',', '"', '\r', '\n'>(marked)), needsQuotes(marked));
                    EXPECT_EQ((anyControlOr<Scan, '"', '\\'>(marked)), needsEscape(marked));
                }
            }
        }
    }
}

TEST(Bytes, WordsFindEveryByte) { scansEveryByte<Words>(); }

#if FCDB_BYTES_SSE2
TEST(Bytes, Sse2FindsEveryByte) { scansEveryByte<Sse2>(); }
#endif

TEST(Bytes, CopiesEveryLengthAndNothingMore) {
    std::string from;
    for (int i = 0; i < 40; ++i) from += static_cast<char>('A' + i);
    for (size_t n = 0; n <= from.size(); ++n) {
        std::string to(from.size() + 1, '.');
        copy(to.data(), from.data(), n);
        EXPECT_EQ(to, from.substr(0, n) + std::string(to.size() - n, '.')) << "length " << n;
    }
}

TEST(Bytes, BufferKeepsWhatIsAppendedAcrossGrowing) {
    Buffer b;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        const std::string piece(static_cast<size_t>(i % 23), static_cast<char>('a' + i % 26));
        b.append(piece);
        b.push('|');
        b.fill(static_cast<size_t>(i % 3), ' ');
        expected += piece + "|" + std::string(static_cast<size_t>(i % 3), ' ');
    }
    EXPECT_EQ(b.view(), expected);
    char *end = b.room(5);
    std::memcpy(end, "12345", 5);
    b.commit(end + 3);
    b.truncate(b.size() - 1);
    EXPECT_EQ(b.view(), expected + "12");
    b.clear();
    EXPECT_EQ(b.view(), "");
}

} // namespace
} // namespace fcdb::host::bytes

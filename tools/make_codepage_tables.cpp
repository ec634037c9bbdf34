// Writes the code page tables (CodePageTables.inc) from the system's iconv:
// for each code page fcdb offers, the UTF-8 of each of its 256 bytes, or
// nothing where iconv leaves the byte undefined. The tables are committed so
// that every build (Windows, the browser) converts exactly as iconv does on
// Linux; a test checks them against iconv.
//
//   make_codepage_tables OUT.inc
#include <iconv.h>

#include <cstdio>
#include <string>

namespace {

struct Page {
    const char *name;
    const char *iconvName;
};
constexpr Page kPages[] = {
    {"cp437", "CP437"}, {"cp850", "CP850"}, {"cp1252", "CP1252"}, {"latin1", "ISO-8859-1"}};

// The UTF-8 of one byte, or empty when iconv will not convert it.
std::string convert(iconv_t cd, unsigned char byte) {
    char in[1] = {static_cast<char>(byte)};
    char out[8];
    char *inPtr = in;
    char *outPtr = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return {};
    return std::string(out, static_cast<size_t>(outPtr - out));
}

std::string literal(const std::string &bytes) {
    std::string s = "\"";
    for (unsigned char c : bytes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        s += hex;
    }
    return s + "\"sv";
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_codepage_tables OUT.inc\n");
        return 2;
    }
    std::string text = "// Made by tools/make_codepage_tables.cpp from iconv; do not edit.\n"
                       "// One row per code page: its name and the UTF-8 of bytes 0 to 255\n"
                       "// (empty where the code page leaves a byte undefined), as string views.\n";
    for (const Page &p : kPages) {
        iconv_t cd = iconv_open("UTF-8", p.iconvName);
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            std::fprintf(stderr, "make_codepage_tables: iconv does not know %s\n", p.iconvName);
            return 1;
        }
        text += "{\"" + std::string(p.name) + "\"sv, {\n";
        for (int b = 0; b < 256; ++b) {
            text += (b % 8 == 0 ? "    " : " ") + literal(convert(cd, static_cast<unsigned char>(b))) + ",";
            if (b % 8 == 7) text += "\n";
        }
        text += "}},\n";
        iconv_close(cd);
    }
    std::FILE *out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}

#include "fcdbhost/CodePage.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <iconv.h>
#endif

namespace fcdb::host {
namespace {

struct Known {
    const char *name;
    std::vector<const char *> iconvNames;   // tried in turn
    unsigned windowsCodePage;
};

const std::vector<Known> &known() {
    static const std::vector<Known> k = {
        {"cp437", {"CP437", "IBM437"}, 437},
        {"cp850", {"CP850", "IBM850"}, 850},
        {"cp1252", {"CP1252", "WINDOWS-1252"}, 1252},
        {"latin1", {"ISO-8859-1", "LATIN1"}, 28591},
        {"raw", {}, 0},
    };
    return k;
}

constexpr const char *kReplacement = "\xEF\xBF\xBD";   // U+FFFD

#if defined(_WIN32)

// The system's own conversion: code page -> UTF-16 -> UTF-8.
bool fillTable(const Known &k, std::array<std::string, 256> &utf8) {
    for (int b = 0; b < 256; ++b) {
        const char in = static_cast<char>(b);
        wchar_t wide[4];
        const int n = MultiByteToWideChar(k.windowsCodePage, MB_ERR_INVALID_CHARS, &in, 1, wide, 4);
        if (n <= 0) {
            if (GetLastError() == ERROR_INVALID_PARAMETER) return false;   // no such code page
            utf8[b] = kReplacement;
            continue;
        }
        char out[8];
        const int m = WideCharToMultiByte(CP_UTF8, 0, wide, n, out, sizeof out, nullptr, nullptr);
        utf8[b] = m > 0 ? std::string(out, static_cast<size_t>(m)) : kReplacement;
    }
    return true;
}

#else

std::string convertByte(iconv_t cd, unsigned char byte) {
    char in[1] = {static_cast<char>(byte)};
    char out[8];
    char *inPtr = in;
    char *outPtr = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);   // back to the initial state
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
        return kReplacement;
    return std::string(out, static_cast<size_t>(outPtr - out));
}

bool fillTable(const Known &k, std::array<std::string, 256> &utf8) {
    for (const char *iconvName : k.iconvNames) {
        iconv_t cd = iconv_open("UTF-8", iconvName);
        if (cd == reinterpret_cast<iconv_t>(-1)) continue;
        for (int b = 0; b < 256; ++b) utf8[b] = convertByte(cd, static_cast<unsigned char>(b));
        iconv_close(cd);
        return true;
    }
    return false;
}

#endif

} // namespace

const std::vector<std::string> &CodePage::names() {
    static const std::vector<std::string> n = [] {
        std::vector<std::string> v;
        for (const Known &k : known()) v.push_back(k.name);
        return v;
    }();
    return n;
}

std::optional<CodePage> CodePage::named(const std::string &name, std::string &error) {
    for (const Known &k : known()) {
        if (name != k.name) continue;
        CodePage page;
        if (k.iconvNames.empty()) return page;
        page.raw_ = false;
        if (fillTable(k, page.utf8_)) {
            page.asciiAsIs_ = true;
            for (int b = 0; b < 0x80; ++b)
                if (page.utf8_[b] != std::string(1, static_cast<char>(b))) page.asciiAsIs_ = false;
            return page;
        }
        error = "this system does not know the code page " + name;
        return std::nullopt;
    }
    error = "unknown encoding " + name;
    return std::nullopt;
}

std::string CodePage::convert(std::string_view bytes) const {
    if (raw_) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    if (!asciiAsIs_) {
        for (unsigned char b : bytes) out += utf8_[b];
        return out;
    }
    // Runs of bytes below 0x80 go over as they are, in one append each.
    size_t i = 0;
    while (i < bytes.size()) {
        size_t j = i;
        while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
        out.append(bytes.data() + i, j - i);
        if (j < bytes.size()) out += utf8_[static_cast<unsigned char>(bytes[j++])];
        i = j;
    }
    return out;
}

} // namespace fcdb::host

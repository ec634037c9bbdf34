#include "Encoding.h"

#include <iconv.h>

#include <cstring>

namespace fcdb::tool {
namespace {

struct Known {
    const char *name;
    std::vector<const char *> iconvNames;   // tried in turn
};

const std::vector<Known> &known() {
    static const std::vector<Known> k = {
        {"cp437", {"CP437", "IBM437"}},
        {"cp850", {"CP850", "IBM850"}},
        {"cp1252", {"CP1252", "WINDOWS-1252"}},
        {"latin1", {"ISO-8859-1", "LATIN1"}},
        {"raw", {}},
    };
    return k;
}

constexpr const char *kReplacement = "\xEF\xBF\xBD";   // U+FFFD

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
        for (const char *iconvName : k.iconvNames) {
            iconv_t cd = iconv_open("UTF-8", iconvName);
            if (cd == reinterpret_cast<iconv_t>(-1)) continue;
            page.raw_ = false;
            for (int b = 0; b < 256; ++b) page.utf8_[b] = convertByte(cd, static_cast<unsigned char>(b));
            iconv_close(cd);
            return page;
        }
        error = "this system's iconv does not know the code page " + name;
        return std::nullopt;
    }
    error = "unknown encoding " + name;
    return std::nullopt;
}

std::string CodePage::convert(std::string_view bytes) const {
    if (raw_) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (unsigned char b : bytes) out += utf8_[b];
    return out;
}

} // namespace fcdb::tool

#include "fcdbhost/CodePage.h"

#include <string_view>

namespace fcdb::host {
namespace {

using namespace std::string_view_literals;

struct Table {
    std::string_view name;
    std::string_view utf8[256];   // empty: the code page leaves the byte undefined
};

// Made from iconv by host/codepages/make_tables.cpp (target codepage-tables),
// so that every build converts as iconv does on Linux.
constexpr Table kTables[] = {
#include "codepages/CodePageTables.inc"
};

constexpr std::string_view kRaw = "raw";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";   // U+FFFD

} // namespace

const std::vector<std::string> &CodePage::names() {
    static const std::vector<std::string> n = [] {
        std::vector<std::string> v;
        for (const Table &t : kTables) v.emplace_back(t.name);
        v.emplace_back(kRaw);
        return v;
    }();
    return n;
}

std::optional<CodePage> CodePage::named(const std::string &name, std::string &error) {
    CodePage page;
    if (name == kRaw) return page;
    for (const Table &t : kTables) {
        if (name != t.name) continue;
        page.raw_ = false;
        page.asciiAsIs_ = true;
        for (int b = 0; b < 256; ++b) {
            page.utf8_[b] = t.utf8[b].empty() ? kReplacement : t.utf8[b];
            if (b < 0x80 && page.utf8_[b] != std::string(1, static_cast<char>(b))) page.asciiAsIs_ = false;
        }
        return page;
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

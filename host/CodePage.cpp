#include "fcdbhost/CodePage.h"

#include "Bytes.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace fcdb::host {
namespace {

using namespace std::string_view_literals;

struct Table {
    std::string_view name;
    std::string_view utf8[256];   // empty: the code page leaves the byte undefined
};

// Made from iconv by tools/make_codepage_tables.cpp (target codepage-tables),
// so that every build converts as iconv does on Linux.
constexpr Table kTables[] = {
#include "codepages/CodePageTables.inc"
};

constexpr std::string_view kRaw = "raw";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";   // U+FFFD

// How many bytes at the start of `bytes` are below 0x80: eight at a time,
// then one by one.
size_t asciiLength(std::string_view bytes) {
    size_t i = 0;
    for (uint64_t word; i + sizeof word <= bytes.size(); i += sizeof word) {
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if (bytes::Words::anyHigh(word)) break;
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    return i;
}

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
            const std::string_view utf8 = t.utf8[b].empty() ? kReplacement : t.utf8[b];
            Utf8 &to = page.utf8_[b];
            to.size = static_cast<uint8_t>(utf8.copy(to.bytes, sizeof to.bytes));
            if (b < 0x80 && utf8 != std::string(1, static_cast<char>(b))) page.asciiAsIs_ = false;
        }
        return page;
    }
    error = "unknown encoding " + name;
    return std::nullopt;
}

std::string CodePage::convert(std::string_view bytes) const {
    std::string out;
    appendTo(out, bytes);
    return out;
}

bool CodePage::keepsAsIs(std::string_view bytes) const {
    return raw_ || (asciiAsIs_ && !bytes::anyAbove7F(bytes));
}

void CodePage::appendTo(std::string &out, std::string_view bytes) const {
    if (raw_) {
        out += bytes;
        return;
    }
    // Room for four bytes of UTF-8 per byte, written through a pointer, then
    // cut to what was written: runs of bytes below 0x80 go over as they are,
    // in one copy each, the others through the table.
    const size_t start = out.size();
    out.resize(start + bytes.size() * sizeof(Utf8::bytes));
    char *to = out.data() + start;
    while (!bytes.empty()) {
        const size_t run = asciiAsIs_ ? asciiLength(bytes) : 0;
        std::memcpy(to, bytes.data(), run);
        to += run;
        bytes.remove_prefix(run);
        if (bytes.empty()) break;
        const Utf8 &c = utf8_[static_cast<unsigned char>(bytes.front())];
        std::memcpy(to, c.bytes, sizeof c.bytes);
        to += c.size;
        bytes.remove_prefix(1);
    }
    out.resize(static_cast<size_t>(to - out.data()));
}

} // namespace fcdb::host

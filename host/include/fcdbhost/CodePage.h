// Text from the filter is bytes of the database's DOS code page. A CodePage
// turns it into UTF-8 (or, for "raw", leaves the bytes as they are).
//
// Every code page offered here has one byte per character, so the whole
// conversion is a table of 256 entries. The tables are made from iconv once,
// when fcdb is developed, and built in, so that Linux, Windows and the browser
// convert alike; a test holds them to the system's iconv.
#ifndef FCDB_HOST_CODEPAGE_H
#define FCDB_HOST_CODEPAGE_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fcdb::host {

class CodePage {
public:
    // The names --encoding accepts, the default first.
    static const std::vector<std::string> &names();
    // The code page for one of names(); empty and `error` set for any other
    // name.
    static std::optional<CodePage> named(const std::string &name, std::string &error);

    bool isRaw() const { return raw_; }
    // UTF-8 for the code page's bytes; a byte the code page leaves undefined
    // becomes U+FFFD. Raw: the bytes themselves.
    std::string convert(std::string_view bytes) const;
    // The same, appended to `out`.
    void appendTo(std::string &out, std::string_view bytes) const;
    // Whether `bytes` convert to themselves: always when raw, else when every
    // byte is below 0x80 and the code page keeps those as they are.
    bool keepsAsIs(std::string_view bytes) const;

private:
    // A character's UTF-8, of at most four bytes.
    struct Utf8 {
        char bytes[4] = {};
        uint8_t size = 0;
    };
    bool raw_ = true;
    bool asciiAsIs_ = false;   // bytes below 0x80 are their own UTF-8
    std::array<Utf8, 256> utf8_;
};

} // namespace fcdb::host

#endif

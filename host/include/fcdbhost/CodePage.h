// Text from the filter is bytes of the database's DOS code page. A CodePage
// turns it into UTF-8 (or, for "raw", leaves the bytes as they are).
//
// Every code page offered here has one byte per character, so the whole
// conversion is a table of 256 entries, filled once through iconv and then
// shared read-only by every thread. (On Windows the system's own conversion
// fills it.)
#ifndef FCDB_HOST_CODEPAGE_H
#define FCDB_HOST_CODEPAGE_H

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fcdb::host {

class CodePage {
public:
    // The names --encoding accepts, the default first.
    static const std::vector<std::string> &names();
    // The code page for one of names(); empty and `error` set when the
    // system does not know it.
    static std::optional<CodePage> named(const std::string &name, std::string &error);

    bool isRaw() const { return raw_; }
    // UTF-8 for the code page's bytes; a byte the code page leaves undefined
    // becomes U+FFFD. Raw: the bytes themselves.
    std::string convert(std::string_view bytes) const;

private:
    bool raw_ = true;
    bool asciiAsIs_ = false;   // bytes below 0x80 are their own UTF-8
    std::array<std::string, 256> utf8_;
};

} // namespace fcdb::host

#endif

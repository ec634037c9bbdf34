// The built-in code page tables hold to the system's iconv, byte for byte,
// and convert text as a whole the way they convert each byte.
#include "fcdbhost/CodePage.h"

#include <gtest/gtest.h>

#include <iconv.h>

namespace fcdb::host {
namespace {

const char *iconvNameOf(const std::string &page) {
    if (page == "cp437") return "CP437";
    if (page == "cp850") return "CP850";
    if (page == "cp1252") return "CP1252";
    if (page == "latin1") return "ISO-8859-1";
    return nullptr;
}

std::string iconvConvert(iconv_t cd, unsigned char byte) {
    char in[1] = {static_cast<char>(byte)};
    char out[8];
    char *inPtr = in, *outPtr = out;
    size_t inLeft = 1, outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
        return "\xEF\xBF\xBD";
    return std::string(out, static_cast<size_t>(outPtr - out));
}

TEST(CodePage, TablesAgreeWithIconv) {
    for (const std::string &name : CodePage::names()) {
        if (name == "raw") continue;
        SCOPED_TRACE(name);
        const char *iconvName = iconvNameOf(name);
        ASSERT_NE(iconvName, nullptr) << "a code page without its iconv name here";
        iconv_t cd = iconv_open("UTF-8", iconvName);
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
        std::string error;
        const auto page = CodePage::named(name, error);
        ASSERT_TRUE(page) << error;
        std::string all, expected;
        for (int b = 0; b < 256; ++b) {
            const std::string one(1, static_cast<char>(b));
            EXPECT_EQ(page->convert(one), iconvConvert(cd, static_cast<unsigned char>(b))) << "byte " << b;
            all += one;
            expected += iconvConvert(cd, static_cast<unsigned char>(b));
        }
        EXPECT_EQ(page->convert(all), expected);
        iconv_close(cd);
    }
}

TEST(CodePage, RawKeepsBytesAndUnknownNamesAreRefused) {
    std::string error;
    const auto raw = CodePage::named("raw", error);
    ASSERT_TRUE(raw);
    EXPECT_TRUE(raw->isRaw());
    EXPECT_EQ(raw->convert("Caf\x82"), "Caf\x82");
    EXPECT_FALSE(CodePage::named("cp999", error));
    EXPECT_EQ(error, "unknown encoding cp999");
    EXPECT_EQ(CodePage::names().front(), "cp437");
}

} // namespace
} // namespace fcdb::host

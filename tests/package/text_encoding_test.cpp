// How names and texts from files are shown to people, and read back.
#include "package/text_encoding.h"

#include <gtest/gtest.h>

namespace {

using tw::package::shownBytes;
using tw::package::shownText;
using tw::package::unshownText;

// Nothing a terminal acts on passes through, whatever the bytes; text that is
// plain (Chinese, backslashes of a Windows path) stays as it is; and the shown
// form reads back to the same bytes.
TEST(ShownText, EscapesWhatATerminalActsOnAndReadsBackToTheSameBytes) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"SAVEDATA_000.n14", "SAVEDATA_000.n14"},
        {"C:\\Users\\\xE7\x8E\xA9\xE5\xAE\xB6\\x.n14",
         "C:\\Users\\\xE7\x8E\xA9\xE5\xAE\xB6\\x.n14"},
        {"a\x1b]0;title\x07z", "a\\x1B]0;title\\x07z"},
        {"line\nfake\rtab\t", "line\\x0Afake\\x0Dtab\\x09"},
        {"del\x7f", "del\\x7F"},
        {"c1\xC2\x9B"
         "31m",
         "c1\\u009B31m"},
        // Right-to-left override, mark and isolate: the name shows as it is stored.
        {"evil\xE2\x80\xAEgpj.n14", "evil\\u202Egpj.n14"},
        {"\xE2\x80\x8F\xE2\x81\xA6x", "\\u200F\\u2066x"},
        // Bytes that are no UTF-8: a stray continuation, a cut sequence, an
        // overlong slash, an encoded surrogate.
        {"bad\xFF.n14", "bad\\xFF.n14"},
        {"cut\xE7\x8E", "cut\\xE7\\x8E"},
        {"\xC0\xAF", "\\xC0\\xAF"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shownText(c.text), c.shown) << c.shown;
        EXPECT_EQ(unshownText(c.shown), c.text) << c.shown;
    }
    // For JSON only the bytes that are no UTF-8 are escaped; the rest is exact.
    EXPECT_EQ(shownBytes("bad\xFF\x1b\xE2\x80\xAE.n14"), "bad\\xFF\x1b\xE2\x80\xAE.n14");
    EXPECT_EQ(unshownText(shownBytes("bad\xFF.n14")), "bad\xFF.n14");
    // A backslash that starts no escape of shownText stays a backslash.
    for (const char* plain : {"C:\\saves\\x.n14", "\\u0041", "\\xZZ", "end\\"})
        EXPECT_EQ(unshownText(plain), plain);
}

}  // namespace

#include <gtest/gtest.h>

#include "cli/json_report.h"

namespace tw::cli {
namespace {

TEST(JsonString, EscapesControlsAndKeepsOnlyValidUtf8) {
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nnext\ttab\x01", "\"line\\nnext\\ttab\\u0001\""},
        {"存档", "\"存档\""},
        // A GBK file name is not UTF-8: each stray byte becomes U+FFFD.
        {"\xB4\xE6.n14", "\"\\ufffd\\ufffd.n14\""},
        // Truncated sequence at the end, overlong form, surrogate.
        {"x\xE5\xAD", "\"x\\ufffd\\ufffd\""},
        {"\xC0\xAF", "\"\\ufffd\\ufffd\""},
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json);
}

}  // namespace
}  // namespace tw::cli

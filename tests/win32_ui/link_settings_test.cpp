#include "platform/win32/ui/link_settings.h"

#include <gtest/gtest.h>

namespace tw::platform::ui {
namespace {

TEST(LinkSettings, ReadsTheFourElements) {
    const LinkSettings s = parseLinkSettings(
        "<MFCLink_Url>https://example.org/a?b=1</MFCLink_Url><MFCLink_UrlPrefix>p:</"
        "MFCLink_UrlPrefix>"
        "<MFCLink_Tooltip>提示</MFCLink_Tooltip><MFCLink_FullTextTooltip>TRUE</"
        "MFCLink_FullTextTooltip>");
    EXPECT_EQ(s.url, "https://example.org/a?b=1");
    EXPECT_EQ(s.urlPrefix, "p:");
    EXPECT_EQ(s.tooltip, "提示");
    EXPECT_TRUE(s.fullTextTooltip);
}

TEST(LinkSettings, MissingOrUnclosedElementsKeepTheirDefaults) {
    struct Case {
        const char* text;
        const char* url;
        bool fullText;
    };
    const Case cases[] = {
        {"", "", false},
        {"<MFCLink_Url>https://x", "", false},
        {"<MFCLink_Url></MFCLink_Url><MFCLink_FullTextTooltip>FALSE</MFCLink_FullTextTooltip>", "",
         false},
        {"<MFCLink_FullTextTooltip>yes</MFCLink_FullTextTooltip><MFCLink_Url>u</MFCLink_Url>", "u",
         false},
    };
    for (const Case& c : cases) {
        const LinkSettings s = parseLinkSettings(c.text);
        EXPECT_EQ(s.url, c.url) << c.text;
        EXPECT_EQ(s.fullTextTooltip, c.fullText) << c.text;
    }
}

TEST(LinkSettings, TargetIsPrefixAndAddressOrCaption) {
    LinkSettings s;
    s.url = "https://example.org/";
    EXPECT_EQ(linkTarget(s, "caption"), "https://example.org/");
    s.urlPrefix = "mailto:";
    s.url = "a@example.org";
    EXPECT_EQ(linkTarget(s, "caption"), "mailto:a@example.org");
    s.url.clear();
    EXPECT_EQ(linkTarget(s, "b@example.org"), "mailto:b@example.org");
}

// A click hands the target to the shell, which runs what a path or a file:
// address names: only https addresses with a host are opened.
TEST(LinkSettings, OnlyHttpsAddressesWithAHostAreOpened) {
    const struct {
        const char* target;
        bool opened;
    } cases[] = {
        {"https://example.org/nobu14/forum", true},
        {"HTTPS://example.org/a?b=1#c", true},
        {"https://example.org", true},
        {"http://example.org/", false},
        {"file:///C:/Windows/System32/calc.exe", false},
        {"file://server/share/x.exe", false},
        {"C:\\Windows\\System32\\calc.exe", false},
        {"\\\\server\\share\\x.exe", false},
        {"calc.exe", false},
        {"mailto:a@example.org", false},
        {"ms-settings:", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https:///etc/passwd", false},
        {"https://@evil.example", false},
        {"https://example.org/a b", false},
        {"https://example.org/\"x", false},
        {"https://example.org\\x", false},
        {"https://例子.org/", false},
        {"", false},
        {" https://example.org/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isOpenableLink(c.target), c.opened) << c.target;
}

}  // namespace
}  // namespace tw::platform::ui

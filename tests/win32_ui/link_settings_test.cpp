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

}  // namespace
}  // namespace tw::platform::ui

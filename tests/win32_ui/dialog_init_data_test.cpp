/*
 * Builds dialog init data byte by byte and checks how parseDialogInitData splits it into entries.
 * The helpers append little-endian fields to one growing vector, so the order of calls is the
 * layout: id, message, length, data, and a 16-bit zero after the last entry. Well-formed input
 * must give the entries in order, while damaged input must give a result that tests false, not a
 * partial list.
 */
#include "platform/win32/ui/dialog_init_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::platform::ui {
namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Adds no padding and no terminator: "abc" takes 8 + 3 = 11 bytes, so the next entry starts at
// offset 11. The caller ends the list with put16(out, 0).
void entry(std::vector<uint8_t>& out, uint16_t id, uint16_t message, const std::string& data) {
    put16(out, id);
    put16(out, message);
    put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

std::string text(std::span<const uint8_t> data) { return std::string(data.begin(), data.end()); }

TEST(DialogInitData, ReadsPackedEntriesOfOddLengthUpToTheZero) {
    std::vector<uint8_t> bytes;
    entry(bytes, 1004, kControlInitMessage, "abc");  // odd length: the next entry is not aligned
    entry(bytes, 1005, kControlInitMessage, "");
    // A message other than kControlInitMessage must come back unchanged, not be dropped or
    // refused.
    entry(bytes, 1006, 0x1234, "<MFCLink_Url>x</MFCLink_Url>");
    put16(bytes, 0);
    const auto entries = parseDialogInitData(bytes);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].controlId, 1004);
    EXPECT_EQ(text((*entries)[0].data), "abc");
    EXPECT_EQ((*entries)[1].controlId, 1005);
    EXPECT_TRUE((*entries)[1].data.empty());
    EXPECT_EQ((*entries)[2].message, 0x1234);
    EXPECT_EQ(text((*entries)[2].data), "<MFCLink_Url>x</MFCLink_Url>");
}

TEST(DialogInitData, RefusesDamagedData) {
    std::vector<uint8_t> good;
    entry(good, 1004, kControlInitMessage, "abcdef");
    put16(good, 0);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"no terminating zero", std::vector<uint8_t>(good.begin(), good.end() - 2)});
    cases.push_back(
        {"half a terminating zero", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    // The complete list is 16 bytes: 8 of header, 6 of data, 2 of zero. Ten bytes keep only "ab"
    // of the data.
    cases.push_back({"data cut short", std::vector<uint8_t>(good.begin(), good.begin() + 10)});
    // Six bytes end halfway through the 32-bit length.
    cases.push_back({"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 6)});
    std::vector<uint8_t> huge;
    put16(huge, 1004);
    put16(huge, kControlInitMessage);
    put32(huge, 0xFFFFFFFFu);  // a length that would wrap a naive bounds check
    huge.resize(huge.size() + 16, 'x');
    cases.push_back({"length beyond the data", huge});

    for (const Case& c : cases) EXPECT_FALSE(parseDialogInitData(c.bytes)) << c.what;
    // The uncut list must parse, which shows that the cuts cause the refusals above.
    EXPECT_TRUE(parseDialogInitData(good));
}

TEST(DialogInitData, AnEmptyListIsJustTheZero) {
    const std::vector<uint8_t> bytes{0, 0, 0xAA};  // bytes after the end are not read
    const auto entries = parseDialogInitData(bytes);
    ASSERT_TRUE(entries);
    EXPECT_TRUE(entries->empty());
}

}  // namespace
}  // namespace tw::platform::ui

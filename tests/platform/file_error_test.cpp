// A file error names its operation once: English in what(), Chinese for the
// player, with nothing English left in the Chinese text but the path.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/platform.h"

namespace tw::platform {
namespace {

bool hasAsciiLetter(const std::string& text) {
    for (const char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    }
    return false;
}

TEST(FileError, EveryOperationHasItsOwnEnglishAndChineseName) {
    std::set<std::string> english;
    std::set<std::string> chinese;
    for (int i = 0; i <= static_cast<int>(FileOperation::RemoveFolder); ++i) {
        const auto operation = static_cast<FileOperation>(i);
        const FileError error(operation, "/saves/x", 0, "细节");
        EXPECT_TRUE(english.insert(englishName(operation)).second) << englishName(operation);
        EXPECT_TRUE(chinese.insert(chineseName(operation)).second) << chineseName(operation);
        EXPECT_EQ(std::string(error.what()).rfind(englishName(operation), 0), 0u) << error.what();
        const std::string text = texts::Chinese(errorText(error));
        EXPECT_EQ(text, std::string("无法") + chineseName(operation) + "：/saves/x\n细节");
        EXPECT_FALSE(hasAsciiLetter(chineseName(operation))) << chineseName(operation);
    }
}

TEST(FileError, TheCodeFollowsTheSystemTextInBothLanguages) {
    const FileError error(FileOperation::Replace, "/saves/a.n14", 13);
    EXPECT_EQ(error.operation(), FileOperation::Replace);
    EXPECT_NE(std::string(error.what()).find("replace /saves/a.n14: "), std::string::npos);
    EXPECT_NE(std::string(error.what()).find("(error 13)"), std::string::npos);
    EXPECT_NE(texts::Chinese(errorText(error)).find("无法替换文件：/saves/a.n14\n"),
              std::string::npos);
    EXPECT_NE(texts::Chinese(errorText(error)).find("（错误代码 13）"), std::string::npos);
}

}  // namespace
}  // namespace tw::platform

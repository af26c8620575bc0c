// The codec name of the record text steers which library is loaded: only a
// plain file name ending in the system's library ending is taken, and a
// name that would reach outside the game folder (or into a stream, or by a
// drive) loads nothing and says why in Chinese. Each case's package is made
// here and given to the start-up as its package; a real codec
// lies wherever the refused name would lead, so a start-up that followed the
// name would bind it.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "package/text_encoding.h"
#include "startup/package_resource.h"
#include "startup/startup_sequence.h"
#include "startup_fixture.h"
#include "test_files.h"

namespace tw::startup::test {
namespace {

namespace fs = std::filesystem;

// One record as the record text spells it, lines ending in CR LF.
std::u16string record(const std::u16string& id, const std::u16string& blockA,
                      const std::u16string& blockB) {
    return u"❁☯" + id + u"☯r☯\r\n❁㊔a㊔b㊔\r\n❁㊣\r\n" + blockA + u"\r\n❁㊥\r\n" + blockB +
           u"\r\n❁㊟\r\n-\r\n❁㊕r❁\r\n";
}

// A package whose "dlluse.txt" names `codecName` in the third record.
std::vector<unsigned char> packageNaming(const std::string& codecName) {
    const std::u16string text =
        u"\uFEFF" + record(u"1", u"Tarnwell", u"-") + record(u"2", u"NOBU14.exe", u"-") +
        record(u"3", package::utf16FromUtf8(codecName), u"-") + record(u"4", u"说明", u"说明文字");
    return package::test::writePackage(
        {package::test::storedEntry(u"dlluse.txt", package::test::utf16Bytes(text))});
}

using CodecNameTest = StartupFixture;

TEST_F(CodecNameTest, OnlyAPlainLibraryFileNameInTheGameFolderIsLoaded) {
    installGame();
    const struct {
        std::string name;
        fs::path planted;     // where a codec lies that the name would reach
        std::string message;  // empty: the name is taken and the codec bound
    } cases[] = {
        {"liblwcodec.so", "liblwcodec.so", ""},
        {"LIBLWCODEC.SO", "LIBLWCODEC.SO", ""},
        {"../x.so", "../x.so",
         "配置中的压缩库名称 ../x.so "
         "指向上级目录（\"..\"），只能是游戏目录中的文件名；没有载入任何库"},
        {"..\\x.so", "..\\x.so",
         "配置中的压缩库名称 ..\\x.so "
         "指向上级目录（\"..\"），只能是游戏目录中的文件名；没有载入任何库"},
        {"C:\\x.so", "C:\\x.so",
         "配置中的压缩库名称 C:\\x.so 含有盘符，只能是游戏目录中的文件名；没有载入任何库"},
        {"c:x.so", "c:x.so",
         "配置中的压缩库名称 c:x.so 含有盘符，只能是游戏目录中的文件名；没有载入任何库"},
        {"x.so:s", "x.so:s",
         "配置中的压缩库名称 x.so:s 含有 "
         "\":\"（数据流），只能是游戏目录中的文件名；没有载入任何库"},
        {"sub/x.so", "sub/x.so",
         "配置中的压缩库名称 sub/x.so 含有路径分隔符，只能是游戏目录中的文件名；没有载入任何库"},
        {"sub\\x.so", "sub\\x.so",
         "配置中的压缩库名称 sub\\x.so 含有路径分隔符，只能是游戏目录中的文件名；没有载入任何库"},
        {"x.txt", "x.txt", "配置中的压缩库名称 x.txt 不以 .so 结尾；没有载入任何库"},
        {"x\t.so", "x\t.so", "配置中的压缩库名称 x\t.so 含有文件名中不能有的字符；没有载入任何库"},
        {"x?.so", "x?.so", "配置中的压缩库名称 x?.so 含有文件名中不能有的字符；没有载入任何库"},
        {"", "unused.so", "配置中的压缩库名称为空，没有载入任何库"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> package = packageNaming(c.name);
        const fs::path planted = game_ / c.planted;
        fs::create_directories(planted.parent_path());
        fs::copy_file(TW_TEST_CODEC_LIBRARY, planted, fs::copy_options::overwrite_existing);

        const StartupResult result = runStartup(
            {.gameDirectory = game_.string(), .package = [&] { return PackageBytes(package); }});
        // The records were read whatever became of the name.
        EXPECT_EQ(result.informationText, "说明文字");
        if (c.message.empty()) {
            EXPECT_EQ(result.status, StartupStatus::kReady) << texts::Chinese(result.reason);
            EXPECT_TRUE(result.codec.bound());
        } else {
            EXPECT_EQ(result.status, StartupStatus::kBadCodecName);
            EXPECT_FALSE(result.codec.bound());
            EXPECT_EQ(texts::Chinese(result.reason), c.message);
            // Nothing was even tried.
            EXPECT_TRUE(result.codecPath.empty()) << result.codecPath;
        }
        fs::remove(planted);
    }
}

}  // namespace
}  // namespace tw::startup::test

// The tables of texts: both languages say the same things with the same
// arguments, messages render in either language, and the user's language
// is told from the locale.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "platform/platform.h"
#include "run/user_interface.h"
#include "texts/message.h"
#include "texts/message_keys.h"

namespace tw::texts {
namespace {

// The placeholders a text uses: {0} ... {9}.
std::multiset<char> placeholders(std::string_view text) {
    std::multiset<char> found;
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] == '{' && text[i + 1] >= '0' && text[i + 1] <= '9' && text[i + 2] == '}')
            found.insert(text[i + 1]);
    }
    return found;
}

bool isSpecial(MessageId id) {
    return id == MessageId::Text || id == MessageId::Joined || id == MessageId::ReasonWithoutPath;
}

TEST(Texts, EveryKeyHasBothTextsWithTheSameArgumentsAndTheEnglishIsAscii) {
    for (std::size_t i = 0; i < kMessageCount; ++i) {
        const auto id = static_cast<MessageId>(i);
        const std::string_view zh = Template(id, Language::Chinese);
        const std::string_view en = Template(id, Language::English);
        SCOPED_TRACE(std::to_string(i) + ": " + std::string(en));
        if (isSpecial(id)) {
            EXPECT_TRUE(zh.empty() && en.empty());
            continue;
        }
        EXPECT_FALSE(zh.empty());
        EXPECT_FALSE(en.empty());
        EXPECT_EQ(placeholders(zh), placeholders(en));
        for (const char c : en) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << en;
    }
}

TEST(Texts, TheSystemsOwnTextsAreTheChineseOnes) {
    EXPECT_EQ(Chinese(MessageId::Completion), "所有同步已经完成！");
    EXPECT_EQ(Chinese(MessageId::MissingMarker), "错误!没有找到压缩标志");
    EXPECT_EQ(Chinese(MessageId::MissingGame), "没有找到NOBU14.exe，请将我放到游戏根目录！");
    EXPECT_EQ(Chinese(MessageId::WindowConfirmCaption), "备份询问");
    EXPECT_EQ(
        Chinese(MessageId::WindowConfirmQuestion),
        "这将修改存档，您确定已经备份了存档么？\n点击“是”将立刻同步存档\n点击“否”将取消本次操作");
    // The terminal asks the window's question, but where the window has
    // buttons (点击"是"/"否") the player types y or n.
    const std::string question = Chinese(MessageId::ConfirmQuestion);
    const std::string window =
        Chinese(MessageId::WindowConfirmCaption) + "\n" + Chinese(MessageId::WindowConfirmQuestion);
    const std::size_t asked = window.find('\n', window.find('\n') + 1);
    EXPECT_EQ(question.substr(0, asked), window.substr(0, asked));
    for (const char* part : {"输入 y", "输入 n"}) EXPECT_NE(question.find(part), std::string::npos);
    EXPECT_EQ(question.find("点击"), std::string::npos);
}

// Each text's key, for the JSON reports: its own name, one per text.
TEST(Texts, EveryTextHasItsOwnKey) {
    std::set<std::string_view> keys;
    for (std::size_t i = 0; i < kMessageCount; ++i) {
        const std::string_view key = KeyOf(static_cast<MessageId>(i));
        EXPECT_TRUE(std::regex_match(std::string(key), std::regex("[A-Z][A-Za-z0-9]*"))) << key;
        EXPECT_TRUE(keys.insert(key).second) << key;
    }
    EXPECT_EQ(KeyOf(MessageId::GameRunning), "GameRunning");
    EXPECT_EQ(KeyOf(MessageId::CliOutlookReason), "CliOutlookReason");
}

TEST(Texts, MessagesRenderTheirArgumentsInTheSameLanguage) {
    const Message error(MessageId::FileErrorText,
                        {Message(MessageId::OpCreate), "/s/a.bak", "No space left on device"});
    const Message reason(MessageId::SaveBackupFailed, {"/s/a.n14", error});
    EXPECT_EQ(Chinese(reason),
              "无法为存档文件 /s/a.n14 做备份，所以没有改写它：无法创建文件：/s/a.bak\n"
              "No space left on device");
    EXPECT_EQ(English(reason),
              "the save file /s/a.n14 could not be backed up, so it was not rewritten: cannot "
              "create /s/a.bak:\nNo space left on device");

    const Message both = Message::joined({Message(MessageId::PackageTooLarge, {"/p"}), "!"});
    EXPECT_EQ(Chinese(both), "配置包 /p 大于 4 GiB!");
    EXPECT_EQ(English(both), "package /p is larger than 4 GiB!");
    // A missing argument renders as nothing; a plain text is the same everywhere.
    EXPECT_EQ(English(Message(MessageId::CliComplaint)), "tarnwell-cli: ");
    EXPECT_EQ(English(Message("存档")), "存档");
}

TEST(Texts, AReasonBesideTheSavesNameLeavesOutItsPathInEitherLanguage) {
    const std::string path = "/存档/saves 1/SAVEDATA_005.n14";
    const struct {
        Message reason;
        std::string zh, en;
    } cases[] = {
        {Message(MessageId::SaveTooShort, {path, "5"}),
         "存档文件只有 5 字节，太短，无法确定它的剧本",
         "the save file is only 5 bytes long, too short to tell its scenario"},
        {Message(MessageId::MarkerMissing, {Message(MessageId::MarkerMissingInSave, {path})}),
         "没有找到压缩标志：存档文件", "no block marker found in the save file"},
        // A longer path that begins with the save's stays.
        {Message(MessageId::SaveBackupFailed, {path, path + ".bak"}),
         "无法为存档文件做备份，所以没有改写它：" + path + ".bak",
         "the save file could not be backed up, so it was not rewritten: " + path + ".bak"},
    };
    for (const auto& c : cases) {
        const Message beside(MessageId::ReasonWithoutPath, {c.reason, path});
        EXPECT_EQ(Chinese(beside), c.zh);
        EXPECT_EQ(English(beside), c.en);
    }
}

TEST(Texts, TheLanguageIsChineseOnlyForAChineseLocale) {
    for (const char* locale : {"zh_CN.UTF-8", "zh_TW", "zh", "ZH_cn"})
        EXPECT_EQ(LanguageOfLocale(locale), Language::Chinese) << locale;
    for (const char* locale : {"", "C", "C.UTF-8", "POSIX", "en_US.UTF-8", "ja_JP.UTF-8", "z"})
        EXPECT_EQ(LanguageOfLocale(locale), Language::English) << locale;
}

#if !defined(_WIN32)
// The window shows no word of its own: its messages, progress lines and
// columns are rows of the tables (its dialog templates live in the resource
// script). A Chinese character in the code of app/ would be a text the
// tables do not hold.
TEST(Texts, TheWindowsCodeHoldsNoChineseText) {
    // Ideographs, CJK punctuation and full-width forms, by their UTF-8 lead
    // bytes and the full-width block's second byte.
    const auto chineseAt = [](std::string_view line) {
        for (std::size_t i = 0; i + 2 < line.size(); ++i) {
            const auto b0 = static_cast<unsigned char>(line[i]);
            const auto b1 = static_cast<unsigned char>(line[i + 1]);
            if ((b0 >= 0xE3 && b0 <= 0xE9) || (b0 == 0xEF && (b1 == 0xBC || b1 == 0xBD)))
                return true;
        }
        return false;
    };
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TW_SOURCE_DIR "/app")) {
        if (entry.path().extension() != ".cpp") continue;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const std::string code = line.substr(0, line.find("//"));
            EXPECT_FALSE(chineseAt(code)) << entry.path().string() << ":" << number << ": " << line;
        }
    }
    EXPECT_GT(files, 0u) << "no app/*.cpp under " TW_SOURCE_DIR;
}

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty decides.
TEST(Texts, TheUsersLanguageComesFromTheFirstLocaleVariableSet) {
    const struct {
        const char *all, *messages, *lang;
        Language expected;
    } cases[] = {
        {"zh_CN.UTF-8", "en_US.UTF-8", "en_US.UTF-8", Language::Chinese},
        {"", "zh_CN.UTF-8", "en_US.UTF-8", Language::Chinese},
        {nullptr, nullptr, "zh_CN.GBK", Language::Chinese},
        {"C", "zh_CN.UTF-8", "zh_CN.UTF-8", Language::English},
        {nullptr, "", "en_GB.UTF-8", Language::English},
        {nullptr, nullptr, nullptr, Language::English},
    };
    for (const auto& c : cases) {
        const auto set = [](const char* name, const char* value) {
            if (value) {
                ::setenv(name, value, 1);
            } else {
                ::unsetenv(name);
            }
        };
        set("LC_ALL", c.all);
        set("LC_MESSAGES", c.messages);
        set("LANG", c.lang);
        EXPECT_EQ(platform::userLanguage(), c.expected)
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}
#endif

}  // namespace
}  // namespace tw::texts

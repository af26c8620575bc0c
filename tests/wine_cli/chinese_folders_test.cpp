// tarnwell-cli.exe on a Chinese Windows (code page 936): game and save folders
// and saves with Chinese names are found, named correctly in the messages and
// in the JSON report, and backed up and restored.
#include <gtest/gtest.h>
#include <windows.h>

#include <nlohmann/json.hpp>

#include "program_run.h"
#include "tests/support/scratch_folder.h"

namespace tw::platform {
namespace {

using Json = nlohmann::json;
using testing::contentOf;
using testing::copyDemoGame;
using testing::copyFile;
using testing::removeTree;
using testing::ScratchFolder;

void makeFolder(const std::string& path) {
    if (!CreateDirectoryW(widen(path).c_str(), nullptr))
        throw std::runtime_error("cannot make " + path);
}

class ChineseWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        // What a Chinese Windows uses for programs that are not Unicode; under
        // Wine it follows the zh_CN.UTF-8 locale (scripts/install-deps.sh).
        ASSERT_EQ(GetACP(), 936u) << "not running with a Chinese code page: is the zh_CN.UTF-8 "
                                     "locale generated and LC_ALL set?";
        makeFolders();
    }
    // A game folder and a save folder with Chinese names, the saves in it.
    void makeFolders() {
        demo_ = besideThisTest("demo");
        if (!isDirectory(demo_ + "\\game")) GTEST_SKIP() << "no demo data beside the test";
        game_ = scratch_ / "游戏";
        saves_ = scratch_ / "存档";
        copyDemoGame(demo_, game_);
        makeFolder(saves_);
        // One save the run rewrites, under a Chinese name, and one already up to date.
        copyFile(demo_ + "\\saves\\SAVEDATA_000.n14", saves_ + "\\存档甲.n14");
        copyFile(demo_ + "\\saves\\SAVEDATA_003.n14", saves_ + "\\SAVEDATA_003.n14");
    }
    void TearDown() override {
        if (!game_.empty()) removeTree(game_);
        if (!saves_.empty()) removeTree(saves_);
    }

    ProgramRun cli(std::vector<std::string> arguments) {
        return runProgram(besideThisTest("tarnwell-cli.exe"), arguments, scratch_);
    }

    ScratchFolder scratch_;
    std::string demo_, game_, saves_;
};

TEST_F(ChineseWindows, FoldersWithChineseNamesAreSynchronisedAndNamedCorrectly) {
    const std::string save = saves_ + "\\存档甲.n14";
    const std::string old = contentOf(save);
    ProgramRun run = cli({"sync", "--game", game_, "--saves", saves_, "--codec",
                          besideThisTest("lwcodec.dll"), "--yes", "--json"});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    // The tool speaks Chinese on a Chinese Windows.
    EXPECT_NE(run.err.find(save + "：已同步（"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(saves_ + "\\SAVEDATA_003.n14：已是最新"), std::string::npos);
    EXPECT_NE(contentOf(save), old);

    const Json report = Json::parse(run.out);
    EXPECT_EQ(report["saveDirectory"], saves_);
    ASSERT_EQ(report["saves"].size(), 2u);
    const Json& first =
        report["saves"][0]["path"] == save ? report["saves"][0] : report["saves"][1];
    EXPECT_EQ(first["path"], save);
    EXPECT_EQ(first["status"], "synchronised");
    const std::string copy = first["backup"];
    EXPECT_EQ(copy.rfind(saves_ + "\\Tarnwell-backups\\", 0), 0u) << copy;
    EXPECT_EQ(contentOf(copy), old);
    EXPECT_EQ(first["scenario"].get<std::string>().rfind(game_ + "\\SCENARIO\\", 0), 0u);

    run = cli({"backups", "--saves", saves_});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_NE(run.out.find(saves_ + "\\Tarnwell-backups 中的备份，最新的在前："), std::string::npos)
        << run.out;

    run = cli({"restore", "--saves", saves_, "--yes"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_NE(run.err.find(save + "：已恢复"), std::string::npos) << run.err;
    EXPECT_EQ(contentOf(save), old);
}

TEST_F(ChineseWindows, AMissingFolderWithAChineseNameIsNamedInTheMessage) {
    const std::string missing = scratch_ / "不存在的存档";
    const ProgramRun run = cli({"sync", "--game", game_, "--saves", missing, "--codec",
                                besideThisTest("lwcodec.dll"), "--yes"});
    EXPECT_EQ(run.exitCode, 4u) << run.err;
    EXPECT_NE(run.err.find("没有找到存档目录：" + missing), std::string::npos) << run.err;
}

// On a Chinese Windows the user's interface language is Chinese, and so is
// every line: a usage error and the usage text too.
TEST_F(ChineseWindows, UsageErrorsAndTheUsageTextAreChinese) {
    EXPECT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), LANG_CHINESE);
    const ProgramRun run = cli({"sync", "--jobs", "0"});
    EXPECT_EQ(run.exitCode, 2u) << run.err;
    EXPECT_EQ(run.err.rfind("tarnwell-cli：--jobs 的值应是 1 到 64 之间的整数，而不是 0", 0), 0u)
        << run.err;
    EXPECT_NE(run.err.find("用法：tarnwell-cli sync"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("usage:"), std::string::npos) << run.err;
}

// Human text redirected to a file is written in the console's code page, as
// `type b.txt` and `| more` in cmd read it; the JSON report stays UTF-8; the
// usage text writes its folders with backslashes.
TEST_F(ChineseWindows, RedirectedTextIsInTheConsolesCodePageAndJsonInUtf8) {
    // The console of the program this test starts has the OEM code page.
    ASSERT_EQ(GetOEMCP(), 936u);
    ASSERT_EQ(cli({"sync", "--game", game_, "--saves", saves_, "--codec",
                   besideThisTest("lwcodec.dll"), "--yes"})
                  .exitCode,
              0u);
    const auto gbk = [](const std::string& utf8) {
        const std::wstring wide = widen(utf8);
        const int size = WideCharToMultiByte(936, 0, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, nullptr, nullptr);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(936, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), size,
                            nullptr, nullptr);
        return bytes;
    };
    // The listing on standard output, a refusal on standard error: both in
    // code page 936 bytes, without a byte order mark.
    const ProgramRun listed = cli({"backups", "--saves", saves_});
    EXPECT_EQ(listed.exitCode, 0u) << listed.err;
    EXPECT_NE(listed.rawOut.find(gbk(saves_ + "\\Tarnwell-backups 中的备份")), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.rawOut.find(gbk("完整")), std::string::npos) << listed.out;
    EXPECT_EQ(listed.rawOut.find("完整"), std::string::npos) << "UTF-8 in a code page 936 file";
    EXPECT_NE(listed.rawOut.rfind("\xEF\xBB\xBF", 0), 0u);
    const ProgramRun refused = cli({"restore", "--saves", scratch_ / "没有"});
    EXPECT_EQ(refused.exitCode, 4u) << refused.err;
    EXPECT_NE(refused.rawErr.find(gbk("没有存档目录")), std::string::npos) << refused.err;

    // A name that code page 936 cannot hold comes out escaped in it.
    copyFile(demo_ + "\\saves\\SAVEDATA_000.n14", saves_ + "\\\xF0\x9F\x98\x80.n14");
    const ProgramRun check = cli({"sync", "--game", game_, "--saves", saves_, "--codec",
                                  besideThisTest("lwcodec.dll"), "--dry-run"});
    EXPECT_NE(check.rawErr.find("\\U0001F600.n14"), std::string::npos) << check.err;
    EXPECT_NE(check.rawErr.find(gbk("检查存档")), std::string::npos) << check.err;

    // The JSON is UTF-8 bytes.
    const ProgramRun json = cli({"backups", "--saves", saves_, "--json"});
    EXPECT_EQ(json.exitCode, 0u) << json.err;
    const Json report = Json::parse(json.rawOut, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << json.rawOut;
    EXPECT_EQ(report["backupFolder"], saves_ + "\\Tarnwell-backups");

    const ProgramRun help = cli({"--help"});
    EXPECT_NE(help.out.find("Documents\\TecmoKoei\\NOBU14\\savedata\\"), std::string::npos)
        << help.out;
    EXPECT_EQ(help.out.find("Documents/"), std::string::npos) << help.out;
}

// The same folders on a Western Windows, whose console code page (437) holds
// no Chinese.
class WesternConsole : public ChineseWindows {
  protected:
    void SetUp() override {
        ASSERT_EQ(GetOEMCP(), 437u) << "not running with a Western code page: is LC_ALL C.UTF-8?";
        makeFolders();
    }
};

// Human text redirected to a file that the console's code page cannot hold
// is written as UTF-8 after a byte order mark, so that nothing in it is lost.
TEST_F(WesternConsole, RedirectedChineseTextIsUtf8AfterAByteOrderMark) {
    ASSERT_EQ(cli({"sync", "--game", game_, "--saves", saves_, "--codec",
                   besideThisTest("lwcodec.dll"), "--yes"})
                  .exitCode,
              0u);
    const std::string mark = "\xEF\xBB\xBF";
    const auto valid = [](const std::string& bytes) {
        return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                   static_cast<int>(bytes.size()), nullptr, 0) > 0;
    };
    // The listing on standard output, a refusal on standard error.
    const ProgramRun listed = cli({"backups", "--saves", saves_});
    EXPECT_EQ(listed.exitCode, 0u) << listed.err;
    EXPECT_EQ(listed.rawOut.rfind(mark, 0), 0u) << listed.rawOut;
    EXPECT_TRUE(valid(listed.rawOut)) << listed.rawOut;
    EXPECT_NE(listed.rawOut.find(saves_ + "\\Tarnwell-backups"), std::string::npos)
        << listed.rawOut;
    const std::string missing = scratch_ / "没有";
    const ProgramRun refused = cli({"restore", "--saves", missing});
    EXPECT_EQ(refused.exitCode, 4u) << refused.err;
    EXPECT_EQ(refused.rawErr.rfind(mark, 0), 0u) << refused.rawErr;
    EXPECT_TRUE(valid(refused.rawErr)) << refused.rawErr;
    EXPECT_NE(refused.rawErr.find(missing), std::string::npos) << refused.rawErr;
}

}  // namespace
}  // namespace tw::platform

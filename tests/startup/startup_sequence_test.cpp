// The start-up sequence in a throw-away game folder, with the package this
// build embeds in its executables.
#include "startup/startup_sequence.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "package/config_record_list.h"
#include "package/text_encoding.h"
#include "platform/platform.h"
#include "run/user_interface.h"
#include "startup/game_folder.h"
#include "startup/package_resource.h"
#include "startup_fixture.h"
#include "tests/support/files.h"

namespace tw::startup::test {
namespace {

namespace fs = std::filesystem;
// Larger than any file these tests read whole.
constexpr uint64_t kLargestTestFile = uint64_t{1} << 24;

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The record text the build packed, read back from the build's own file.
package::ConfigRecordList shippedRecords() {
    const std::vector<std::uint8_t> bytes = tw::testing::readFile(TW_TEST_RECORD_TEXT);
    package::ConfigRecordList records;
    EXPECT_TRUE(records.parse(bytes));
    return records;
}

using StartupSequenceTest = StartupFixture;

TEST_F(StartupSequenceTest, BindsTheCodecNamedByTheEmbeddedRecordText) {
    installGame();
    installCodec();
    const StartupResult result = runStartup({.gameDirectory = game_.string()});
    ASSERT_TRUE(result.ready()) << texts::Chinese(result.reason);
    EXPECT_EQ(result.gameDirectory, gameDirectory());
    EXPECT_EQ(result.codecPath, gameDirectory() + "liblwcodec.so");

    const auto shipped = shippedRecords();
    ASSERT_GE(shipped.records().size(), 4u);
    EXPECT_FALSE(result.informationText.empty());
    EXPECT_EQ(result.informationText, package::utf8FromUtf16(shipped.records()[3].blockB));
    EXPECT_EQ(result.saveDirectory, documents_.string() + "/TecmoKoei/NOBU14/savedata/");

    // The bound functions work: a small text through the encoder and back.
    ASSERT_TRUE(result.codec.bound());
    const char text[] = "信长之野望14 start-up round trip";
    void* block = nullptr;
    std::uint32_t blockLen = 0;
    result.codec.encode(text, sizeof text, &block, &blockLen, 0, 0);
    ASSERT_NE(block, nullptr);
    void* decoded = nullptr;
    std::uint32_t decodedLen = sizeof text;
    result.codec.decode(block, blockLen, &decoded, &decodedLen, 0, 0);
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(decodedLen, sizeof text);
    EXPECT_EQ(std::memcmp(decoded, text, sizeof text), 0);
    result.codec.free(decoded);
    result.codec.free(block);
}

TEST_F(StartupSequenceTest, LeavesOnePrivatePackageFilePerStartAndNoUniqueFile) {
    installGame();
    installCodec();
    const StartupResult first = runStartup({.gameDirectory = game_.string()});
    ASSERT_TRUE(first.ready()) << texts::Chinese(first.reason);
    ASSERT_EQ(temporaryFiles().size(), 1u);
    const std::string name = temporaryFiles().front();
    EXPECT_TRUE(endsWith(name, "sogp")) << name;
    EXPECT_EQ(name.rfind("qel", 0), 0u) << name;
    EXPECT_EQ(first.packagePath, (temporary_ / name).string());

    struct stat status {};
    ASSERT_EQ(::stat(first.packagePath.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The file holds the embedded package, byte for byte.
    const auto embedded = platform::findResource(kPackageResourceType, kPackageResourceId);
    ASSERT_TRUE(embedded);
    const auto written = platform::readWholeFile(first.packagePath, kLargestTestFile);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), embedded->begin(), embedded->end()));

    // Every start adds one more, under a new name.
    const StartupResult second = runStartup({.gameDirectory = game_.string()});
    ASSERT_TRUE(second.ready()) << texts::Chinese(second.reason);
    const auto names = temporaryFiles();
    ASSERT_EQ(names.size(), 2u);
    for (const auto& each : names) EXPECT_TRUE(endsWith(each, "sogp")) << each;
    EXPECT_NE(first.packagePath, second.packagePath);
}

TEST_F(StartupSequenceTest, MissingGameStopsBeforeAnyFileIsMade) {
    installCodec();
    const StartupResult result = runStartup({.gameDirectory = game_.string()});
    EXPECT_EQ(result.status, StartupStatus::kMissingGame);
    EXPECT_EQ(texts::Chinese(result.reason), "没有找到NOBU14.exe，请将我放到游戏根目录！");
    EXPECT_FALSE(result.codec.bound());
    EXPECT_TRUE(result.packagePath.empty());
    EXPECT_TRUE(result.informationText.empty());
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(StartupSequenceTest, AFolderNamedLikeTheGamePasses) {
    fs::create_directory(game_ / "NOBU14.exe");
    installCodec();
    const StartupResult result = runStartup({.gameDirectory = game_.string()});
    EXPECT_TRUE(result.ready()) << texts::Chinese(result.reason);
}

TEST_F(StartupSequenceTest, MissingLibraryIsReportedAfterTheInformationText) {
    installGame();
    const StartupResult result = runStartup({.gameDirectory = game_.string()});
    EXPECT_EQ(result.status, StartupStatus::kLibraryNotLoadable);
    EXPECT_NE(texts::Chinese(result.reason).find(gameDirectory() + "liblwcodec.so"),
              std::string::npos)
        << texts::Chinese(result.reason);
    EXPECT_FALSE(result.codec.bound());
    EXPECT_FALSE(result.informationText.empty());
    EXPECT_EQ(result.saveDirectory, documents_.string() + "/TecmoKoei/NOBU14/savedata/");
}

TEST_F(StartupSequenceTest, ACodecPathOverridesTheRecordText) {
    installGame();
    const StartupResult result =
        runStartup({.gameDirectory = game_.string(), .codecPath = TW_TEST_CODEC_LIBRARY});
    ASSERT_TRUE(result.ready()) << texts::Chinese(result.reason);
    EXPECT_EQ(result.codecPath, TW_TEST_CODEC_LIBRARY);
}

TEST_F(StartupSequenceTest, MissingExportsAreNamedInBindingOrder) {
    struct Case {
        const char* library;
        const char* missing;
    };
    const Case cases[] = {
        {TW_TEST_CODEC_WITHOUT_FREE, "_LW_Free@4"},
        {TW_TEST_CODEC_WITHOUT_ENCODE, "_LW_MemoryEncode@24"},
        {TW_TEST_CODEC_WITHOUT_EXPORTS, "_LW_MemoryDecode@24"},
    };
    installGame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        const StartupResult result =
            runStartup({.gameDirectory = game_.string(), .codecPath = c.library});
        EXPECT_EQ(result.status, StartupStatus::kExportMissing);
        EXPECT_NE(texts::Chinese(result.reason).find(c.missing), std::string::npos)
            << texts::Chinese(result.reason);
        EXPECT_FALSE(result.codec.decode || result.codec.encode || result.codec.free);
        EXPECT_FALSE(result.informationText.empty());
    }
}

TEST_F(StartupSequenceTest, UnresolvableDocumentsLeavesTheSaveFolderTail) {
    installGame();
    installCodec();
    ScopedEnvironment noDocuments("XDG_DOCUMENTS_DIR", std::nullopt);
    ScopedEnvironment noHome("HOME", std::nullopt);
    const StartupResult result = runStartup({.gameDirectory = game_.string()});
    ASSERT_TRUE(result.ready()) << texts::Chinese(result.reason);
    EXPECT_EQ(result.saveDirectory, "/TecmoKoei/NOBU14/savedata/");
}

// The default save folder however it is spelled, and none when the
// Documents folder is unknown: the one answer a run's advice and a
// restore's advice both take.
TEST_F(StartupSequenceTest, TheDefaultSaveFolderIsKnownHoweverItIsSpelled) {
    const std::string documents = (root_ / "docs").string();
    ScopedEnvironment inDocuments("XDG_DOCUMENTS_DIR", documents);
    const std::string nobu = documents + "/TecmoKoei/NOBU14";
    struct Case {
        std::string folder;
        bool isDefault;
    };
    const std::vector<Case> cases = {
        {defaultSaveDirectory(), true},
        {nobu + "/savedata", true},
        {nobu + "/savedata/", true},
        {nobu + "/savedata//", true},
        {nobu + "/./savedata", true},
        {nobu + "/../NOBU14/savedata/.", true},
        {documents + "/./TecmoKoei//NOBU14/savedata", true},
        {nobu + "/savedata2", false},
        {nobu, false},
        {nobu + "/SaveData", false},  // this file system tells case apart
        {"savedata", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isDefaultSaveDirectory(c.folder), c.isDefault) << c.folder;
    // A relative path that reaches it from the current folder.
    const fs::path previous = fs::current_path();
    fs::create_directories(nobu);
    fs::current_path(nobu);
    EXPECT_TRUE(isDefaultSaveDirectory("savedata"));
    EXPECT_TRUE(isDefaultSaveDirectory("./savedata/"));
    fs::current_path(previous);

    ScopedEnvironment noDocuments("XDG_DOCUMENTS_DIR", std::nullopt);
    ScopedEnvironment noHome("HOME", std::nullopt);
    for (const char* folder : {"/TecmoKoei/NOBU14/savedata/", "/TecmoKoei/NOBU14/savedata"})
        EXPECT_FALSE(isDefaultSaveDirectory(folder)) << folder;
}

TEST_F(StartupSequenceTest, UnusableTemporaryFolderIsReported) {
    installGame();
    installCodec();
    ScopedEnvironment missingFolder("TMPDIR", (root_ / "no-such-folder").string());
    const StartupResult result = runStartup({.gameDirectory = game_.string()});
    EXPECT_EQ(result.status, StartupStatus::kTemporaryFileFailed);
    EXPECT_FALSE(result.codec.bound());
    EXPECT_FALSE(texts::Chinese(result.reason).empty());
}

}  // namespace
}  // namespace tw::startup::test

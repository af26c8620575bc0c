// The start-up with a package other than the shipped one. This source is
// built once per variant; each executable embeds its own resource table and
// says through its compile definitions what the start-up must make of it:
//   TW_EXPECTED_STATUS        the StartupStatus enumerator
//   TW_MOVED_RECORDS          the records are moved: the third names
//                             libmoved.so, the fourth carries the text below
//   TW_TABLE_WITHOUT_PACKAGE  the table holds DATA 130 and RCDATA 131 only
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "startup/startup_sequence.h"
#include "startup_fixture.h"

namespace tw::startup::test {
namespace {

using PackageVariantTest = StartupFixture;

#ifdef TW_MOVED_RECORDS
#define TW_CODEC_NAME "libmoved.so"
#define TW_EXPECTED_INFORMATION "移动后的说明\r\nsecond line"
#else
#define TW_CODEC_NAME "liblwcodec.so"
#endif

TEST_F(PackageVariantTest, StartsAsTheEmbeddedPackageDictates) {
    installGame();
    installCodec(TW_CODEC_NAME);
    const StartupResult result = runStartup({.gameDirectory = game_.string()});
    constexpr StartupStatus expected = StartupStatus::TW_EXPECTED_STATUS;
    ASSERT_EQ(result.status, expected) << texts::Chinese(result.reason);
    EXPECT_EQ(result.codec.bound(), expected == StartupStatus::kReady);
    if (expected != StartupStatus::kReady) {
        EXPECT_FALSE(texts::Chinese(result.reason).empty());
    }
    if (expected == StartupStatus::kPackageUnreadable ||
        expected == StartupStatus::kExtractionFailed) {
        // The player reads the package reader's reason: Chinese but for the
        // names of the package file and its entry.
        std::string words = texts::Chinese(result.reason);
        for (const std::string& name : {result.packagePath, std::string("dlluse.txt")}) {
            for (auto at = words.find(name); at != std::string::npos; at = words.find(name)) {
                words.erase(at, name.size());
            }
        }
        EXPECT_EQ(words.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
                  std::string::npos)
            << texts::Chinese(result.reason);
    }
#ifdef TW_EXPECTED_INFORMATION
    EXPECT_EQ(result.informationText, TW_EXPECTED_INFORMATION);
    EXPECT_EQ(result.codecPath, gameDirectory() + TW_CODEC_NAME);
#else
    EXPECT_TRUE(result.informationText.empty());
#endif
    // The save folder is proposed whatever became of the package.
    EXPECT_EQ(result.saveDirectory, documents_.string() + "/TecmoKoei/NOBU14/savedata/");

    // Without a package nothing is written; otherwise the package file stays.
    const auto files = temporaryFiles();
    if (expected == StartupStatus::kResourceMissing) {
        EXPECT_TRUE(files.empty());
    } else {
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(std::filesystem::path(files.front()).extension(), ".sogp");
    }
}

#ifdef TW_TABLE_WITHOUT_PACKAGE
TEST(ResourceTableTest, FindsByTypeAndNumberTogetherIgnoringTheTypeCase) {
    EXPECT_TRUE(platform::findResource("DATA", 130));
    EXPECT_TRUE(platform::findResource("RCDATA", 131));
    EXPECT_FALSE(platform::findResource("DATA", 131));
    EXPECT_TRUE(platform::findResource("data", 130));
    EXPECT_FALSE(platform::findResource("DATA", 132));
}
#endif

}  // namespace
}  // namespace tw::startup::test

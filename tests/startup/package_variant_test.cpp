// The start-up with a package other than the shipped one: each case binds
// the start-up's package to a package the build made from a test input
// (tests/startup/CMakeLists.txt), or to the program's own table, which
// holds no package, and says what the start-up must make of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "startup/package_resource.h"
#include "startup/startup_sequence.h"
#include "startup_fixture.h"
#include "tests/support/temp_folder.h"

namespace tw::startup::test {
namespace {

struct PackageVariant {
    const char* name;
    // The package file in the build's folder of variants; none: the start-up
    // takes the package embedded in this program, whose table holds
    // DATA 130 and RCDATA 131 but no DATA 131.
    const char* package;
    StartupStatus expected;
    const char* codecName = "liblwcodec.so";
    // The information text the start-up must read; none: it reads none.
    std::optional<std::string> information = std::nullopt;
};

const PackageVariant kVariants[] = {
    // The records are moved: the third names libmoved.so, the fourth carries
    // the information text.
    {"moved_records", "moved_records.pkg", StartupStatus::kReady, "libmoved.so",
     "移动后的说明\r\nsecond line"},
    {"three_records", "three_records.pkg", StartupStatus::kTooFewRecords},
    {"no_record_file", "other_entry.pkg", StartupStatus::kRecordFileMissing},
    {"no_byte_order_mark", "no_byte_order_mark.pkg", StartupStatus::kBadRecordText},
    {"truncated", "truncated.pkg", StartupStatus::kExtractionFailed},
    {"corrupt", "corrupt.pkg", StartupStatus::kPackageUnreadable},
    {"no_package", nullptr, StartupStatus::kResourceMissing},
};

// Names the case in the test's name.
void PrintTo(const PackageVariant& variant, std::ostream* out) { *out << variant.name; }

class PackageVariantTest : public StartupFixture,
                           public ::testing::WithParamInterface<PackageVariant> {};

TEST_P(PackageVariantTest, StartsAsThePackageDictates) {
    const PackageVariant& variant = GetParam();
    installGame();
    installCodec(variant.codecName);
    StartupOptions options{.gameDirectory = game_.string()};
    std::vector<uint8_t> bytes;
    if (variant.package) {
        bytes = tw::testing::readFile(std::string(TW_VARIANT_PACKAGES) + "/" + variant.package);
        ASSERT_FALSE(bytes.empty()) << variant.package;
        options.package = [&bytes] { return PackageBytes(bytes); };
    }
    const StartupResult result = runStartup(options);
    const StartupStatus expected = variant.expected;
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
    if (variant.information) {
        EXPECT_EQ(result.informationText, *variant.information);
        EXPECT_EQ(result.codecPath, gameDirectory() + variant.codecName);
    } else {
        EXPECT_TRUE(result.informationText.empty());
    }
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

INSTANTIATE_TEST_SUITE_P(Packages, PackageVariantTest, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<PackageVariant>& info) {
                             return std::string(info.param.name);
                         });

TEST(ResourceTableTest, FindsByTypeAndNumberTogetherIgnoringTheTypeCase) {
    EXPECT_TRUE(platform::findResource("DATA", 130));
    EXPECT_TRUE(platform::findResource("RCDATA", 131));
    EXPECT_FALSE(platform::findResource("DATA", 131));
    EXPECT_TRUE(platform::findResource("data", 130));
    EXPECT_FALSE(platform::findResource("DATA", 132));
}

}  // namespace
}  // namespace tw::startup::test

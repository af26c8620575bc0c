// The reasons a player gets for the errors of cloud files and of files that
// another program holds open.
#include "platform/safeguards.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace tw::platform {
namespace {

TEST(CloudFileReason, TheCloudErrorsAndOnlyThemNameOneDriveAndTheRemedy) {
    const std::string plain = "C:\\Users\\p\\Documents\\KoeiTecmo\\SAVEDATA_000.n14";
    const std::string inOneDrive = "C:\\Users\\p\\OneDrive\\Documents\\SAVEDATA_000.n14";
    const struct {
        int code;
        std::string path;
        bool cloud;
    } cases[] = {
        {362, plain, true},   {383, plain, true},     {388, plain, true}, {390, plain, true},
        {395, plain, true},   {396, plain, true},     {404, plain, true}, {1359, inOneDrive, true},
        {1359, plain, false}, {5, inOneDrive, false}, {32, plain, false}, {0, inOneDrive, false},
    };
    for (const auto& c : cases) {
        const std::string reason = texts::Chinese(CloudFileReason(c.code, c.path));
        EXPECT_EQ(!reason.empty(), c.cloud) << c.code << " " << c.path;
        if (!c.cloud) continue;
        EXPECT_NE(reason.find("OneDrive"), std::string::npos) << reason;
        EXPECT_NE(reason.find("始终保留在此设备上"), std::string::npos) << reason;
    }
}

TEST(CloudFileReason, OneDriveFoldersAreKnownByTheirName) {
    const struct {
        const char* path;
        bool inOneDrive;
    } cases[] = {
        {"C:\\Users\\p\\OneDrive\\Documents\\a.n14", true},
        {"C:\\Users\\p\\OneDrive - Contoso\\Documents\\a.n14", true},
        {"C:/Users/p/onedrive/a.n14", true},
        {"C:\\Users\\p\\Documents\\OneDrive.n14", false},  // the file, not a folder
        {"C:\\Users\\p\\OneDriveBackup\\a.n14", false},
        {"C:\\Users\\p\\Documents\\a.n14", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsInOneDriveFolder(c.path), c.inOneDrive) << c.path;
}

// Supplies the holders a test names.
class ListedHolders final : public FileHolderLister {
  public:
    explicit ListedHolders(std::vector<FileHolder> holders) : holders_(std::move(holders)) {}
    std::vector<FileHolder> holdersOf(const std::string& path) const override {
        asked = path;
        return holders_;
    }
    mutable std::string asked;

  private:
    std::vector<FileHolder> holders_;
};

TEST(LockedFileReason, NamesEveryHolderOrSaysThatWindowsNamedNone) {
    const ListedHolders two({{"MsMpEng.exe", 4120}, {"OneDrive.exe", 77}});
    const std::string reason = texts::Chinese(LockedFileReason("S.n14", two));
    EXPECT_EQ(two.asked, "S.n14");
    EXPECT_NE(reason.find("MsMpEng.exe（进程 4120）、OneDrive.exe（进程 77）"), std::string::npos)
        << reason;
    EXPECT_NE(reason.find("请关闭这些程序"), std::string::npos) << reason;

    const std::string none = texts::Chinese(LockedFileReason("S.n14", ListedHolders({})));
    EXPECT_NE(none.find("没有说明是哪个程序"), std::string::npos) << none;
}

// On Windows the player's error text carries the cloud reason too.
TEST(LockedFileReason, TheChineseErrorTextCarriesTheCloudReasonOnWindows) {
    const FileError error(FileOperation::Open, "C:\\Users\\p\\Documents\\a.n14", 362);
    EXPECT_EQ(texts::Chinese(errorText(error)).find("始终保留在此设备上") != std::string::npos,
              kSeparator == '\\');
}

}  // namespace
}  // namespace tw::platform

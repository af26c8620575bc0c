// Start-up services on Windows: folders, unique names, resources.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/user_only_security.h"
#include "platform/win32/wide.h"
#include "tests/support/scratch_folder.h"

namespace tw::platform {
namespace {

using testing::ScratchFolder;

std::string fileNameOf(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

TEST(ExecutableDirectoryWin32, IsTheFolderOfThisProgramWithTrailingBackslash) {
    const std::string folder = executableDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    EXPECT_TRUE(isDirectory(folder));
    EXPECT_TRUE(pathExists(folder + "tw_platform_win32_test.exe"));
}

TEST(TemporaryDirectoryWin32, IsAnExistingFolderWithTrailingBackslash) {
    const std::string folder = temporaryDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    EXPECT_TRUE(isDirectory(folder));
}

TEST(CreateUniqueFileWin32, CreatesAnEmptyFileNamedFromThePrefix) {
    ScratchFolder folder;
    const std::string first = createUniqueFile(folder.path(), "qel_");
    const std::string second = createUniqueFile(folder.path(), "qel_");
    EXPECT_NE(first, second);
    for (const auto& path : {first, second}) {
        EXPECT_EQ(path.rfind(folder.path(), 0), 0u) << path;
        const std::string name = fileNameOf(path);
        EXPECT_EQ(name.substr(0, 3), "qel") << name;  // the first three characters only
        ASSERT_GE(name.size(), 4u);
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp") << name;
        EXPECT_EQ(fileStatus(path).size, 0u);
    }
    EXPECT_THROW(createUniqueFile(folder / "missing\\", "qel_"), FileError);
}

// The package file's and the workers' pipes' security: the current user
// alone, or nothing at all. A token that cannot be read is an error, never
// the system's default security.
TEST(UserOnlySecurityWin32, GrantsTheUserAloneAndFailsClosedWithoutAToken) {
    UserOnlySecurity security(FileOperation::Create, "package");
    SECURITY_ATTRIBUTES* attributes = security.attributes();
    ASSERT_NE(attributes, nullptr);
    EXPECT_FALSE(attributes->bInheritHandle);
    auto* descriptor = static_cast<PSECURITY_DESCRIPTOR>(attributes->lpSecurityDescriptor);
    BOOL present = FALSE, defaulted = TRUE;
    PACL acl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted));
    ASSERT_TRUE(present);
    ASSERT_NE(acl, nullptr);
    EXPECT_FALSE(defaulted);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    ASSERT_EQ(acl->AceCount, 1u);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(acl, 0, &ace));
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    const ScopedHandle ownToken(token);
    unsigned char user[256] = {};
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
    EXPECT_TRUE(EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart,
                         reinterpret_cast<TOKEN_USER*>(user)->User.Sid));

    const ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const struct {
        const char* what;
        HANDLE token;
    } noToken[] = {
        {"no handle", nullptr},
        {"an event", event.get()},
        {"this process", GetCurrentProcess()},
    };
    for (const auto& c : noToken) {
        try {
            UserOnlySecurity refused(c.token, FileOperation::Start, "worker.exe");
            ADD_FAILURE() << c.what << ": made a descriptor";
        } catch (const FileError& error) {
            EXPECT_EQ(error.operation(), FileOperation::Start) << c.what;
            EXPECT_EQ(error.path(), "worker.exe") << c.what;
            EXPECT_NE(error.code(), 0) << c.what;
        }
    }
}

TEST(FindResourceWin32, ReturnsTheBytesOfThisProgramsOwnResources) {
    const auto text = findResource("DATA", 131);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(std::string(text->begin(), text->end()), "tarnwell");

    const auto words = findResource("DATA", 132);
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(std::vector<uint8_t>(words->begin(), words->end()),
              (std::vector<uint8_t>{1, 2, 3, 4}));

    EXPECT_FALSE(findResource("DATA", 133).has_value());
    EXPECT_FALSE(findResource("OTHER", 131).has_value());
}

TEST(DocumentsDirectoryWin32, IsAnExistingFolderWithoutTrailingSeparator) {
    const std::string folder = documentsDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '\\');
    EXPECT_TRUE(isDirectory(folder)) << folder;
}

}  // namespace
}  // namespace tw::platform

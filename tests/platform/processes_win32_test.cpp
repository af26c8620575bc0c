// What the Windows layer tells about running processes and about what a file
// or folder is: the list holds this program with its image, and one folder
// reached by different spellings has one identity.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/platform.h"
#include "platform/process.h"
#include "platform/safeguards.h"
#include "platform/win32/wide.h"
#include "tests/support/scratch_folder.h"

namespace tw::platform {
namespace {

using testing::ScratchFolder;

// The 8.3 name of `path`, or `path` where the system keeps none.
std::string shortNameOf(const std::string& path) {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetShortPathNameW(widen(path).c_str(), buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return path;
    return narrow(std::wstring_view(buffer, length));
}

TEST(FileIdentityWin32, OneFolderHasOneIdentityByEverySpelling) {
    ScratchFolder scratch;
    const std::string folder = scratch / "a folder with a long name";
    const std::string sibling = scratch / "a folder with a long name too";
    ASSERT_TRUE(createDirectory(folder));
    ASSERT_TRUE(createDirectory(sibling));
    testing::writeFile(folder + "\\NOBU14.exe", "");

    const auto identity = fileIdentity(folder);
    ASSERT_TRUE(identity);
    const struct {
        const char* what;
        std::string path;
    } same[] = {
        {"with its closing separator", folder + "\\"},
        {"with forward slashes",
         [&] {
             std::string p = folder;
             for (char& c : p) c = c == '\\' ? '/' : c;
             return p;
         }()},
        {"in another case",
         [&] {
             std::string p = folder;
             for (char& c : p) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return p;
         }()},
        {"by its 8.3 name", shortNameOf(folder)},
        {"through a dot folder", folder + "\\..\\" + fileNameOf(folder)},
    };
    for (const auto& c : same)
        EXPECT_EQ(fileIdentity(c.path), identity) << c.what << ": " << c.path;

    EXPECT_NE(fileIdentity(sibling), identity);
    EXPECT_NE(fileIdentity(folder + "\\NOBU14.exe"), identity);
    EXPECT_EQ(fileIdentity(shortNameOf(folder) + "\\NOBU14.exe"),
              fileIdentity(folder + "\\NOBU14.exe"));
    EXPECT_FALSE(fileIdentity(scratch / "nothing here"));
}

TEST(RunningProcessesWin32, HoldThisProgramWithItsImage) {
    const std::vector<RunningProcess> processes = runningProcesses();
    const auto self = std::find_if(processes.begin(), processes.end(), [](const RunningProcess& p) {
        return p.id == GetCurrentProcessId();
    });
    ASSERT_NE(self, processes.end());
    EXPECT_EQ(self->name, "tw_platform_win32_test.exe");
    ASSERT_FALSE(self->imagePath.empty());
    EXPECT_EQ(fileIdentity(self->imagePath), fileIdentity(executablePath()));
}

// A lister keeps what it learnt of a process while the process runs: a
// child started suspended is listed with its image, the same in the next
// list, and once it ended, no longer.
TEST(RunningProcessesWin32, AListerKnowsAProcessWhileItRunsAndForgetsItAfter) {
    ProcessLister lister;
    std::wstring program = widen(executablePath());
    std::wstring commandLine = L"\"" + program + L"\" --gtest_list_tests";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                               CREATE_SUSPENDED, nullptr, nullptr, &startup, &child));
    ScopedHandle process(child.hProcess), thread(child.hThread);
    const auto find = [&](const std::vector<RunningProcess>& processes) {
        return std::find_if(processes.begin(), processes.end(),
                            [&](const RunningProcess& p) { return p.id == child.dwProcessId; });
    };
    for (int look = 0; look < 2; ++look) {
        const std::vector<RunningProcess> processes = lister.list();
        const auto found = find(processes);
        ASSERT_NE(found, processes.end()) << look;
        EXPECT_EQ(found->name, "tw_platform_win32_test.exe") << look;
        EXPECT_EQ(fileIdentity(found->imagePath), fileIdentity(executablePath())) << look;
    }
    ASSERT_TRUE(TerminateProcess(process.get(), 1));
    ASSERT_EQ(WaitForSingleObject(process.get(), 10'000), WAIT_OBJECT_0);
    process.close();
    thread.close();
    const std::vector<RunningProcess> after = lister.list();
    EXPECT_EQ(find(after), after.end());
}

}  // namespace
}  // namespace tw::platform

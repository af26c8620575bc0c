// A file error names its operation once: English in what(), Chinese for the
// player, with nothing English left in the Chinese text but the path.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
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

// The code the system itself gives when a new file's name is taken, and
// when the other end of a pipe has gone.
int takenNameCode(const std::filesystem::path& existing) {
#if defined(_WIN32)
    const HANDLE file = CreateFileW(existing.wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    const int code = file == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return code;
#else
    const int fd = ::open(existing.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const int code = fd < 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
    return code;
#endif
}

int closedChannelCode() {
#if defined(_WIN32)
    HANDLE reading = nullptr, writing = nullptr;
    if (!CreatePipe(&reading, &writing, nullptr, 0)) return 0;
    CloseHandle(writing);
    char byte = 0;
    DWORD got = 0;
    const int code =
        ReadFile(reading, &byte, 1, &got, nullptr) ? 0 : static_cast<int>(GetLastError());
    CloseHandle(reading);
    return code;
#else
    int ends[2];
    if (::pipe(ends) != 0) return 0;
    ::close(ends[0]);
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    const char byte = 0;
    const int code = ::write(ends[1], &byte, 1) < 0 ? errno : 0;
    (void)::signal(SIGPIPE, previous);
    ::close(ends[1]);
    return code;
#endif
}

// A condition the program finds for itself is reported with the code this
// system gives for it, so that the system's text names it truly (a POSIX
// EEXIST read as a Windows code once said "Not same device").
TEST(FileError, ConditionsFoundByTheProgramCarryTheSystemsOwnCodes) {
    const std::filesystem::path taken =
        std::filesystem::temp_directory_path() / "tw-file-error-taken-name.tmp";
    { std::ofstream(taken) << "x"; }
    const struct {
        const char* what;
        SystemCondition condition;
        int systemGives;
    } cases[] = {
        {"a name taken", SystemCondition::NameTaken, takenNameCode(taken)},
        {"a channel closed", SystemCondition::ChannelClosed, closedChannelCode()},
    };
    std::filesystem::remove(taken);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.systemGives, 0);
        EXPECT_EQ(systemCode(c.condition), c.systemGives);
        EXPECT_EQ(systemErrorText(systemCode(c.condition)), systemErrorText(c.systemGives));
    }
}

}  // namespace
}  // namespace tw::platform

// tarnwell-cli.exe over a save that another program holds open without
// sharing: the run stops with a message that names the save and the cause,
// exits with 1, and changes no byte of any save.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "scratch_folder.h"

namespace tw::platform {
namespace {

using testing::namesIn;
using testing::ScratchFolder;

std::string contentOf(const std::string& path) {
    const auto bytes = readWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Reads a file that another process may still have open.
std::string sharedContentOf(const std::string& path) {
    ScopedHandle file(CreateFileW(widen(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) throw std::runtime_error("cannot open " + path);
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    return text;
}

std::string besideThisTest(const std::string& name) {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::wstring path(buffer, length);
    path.resize(path.find_last_of(L"\\/") + 1);
    return narrow(path) + name;
}

// One argument quoted for the command line: backslashes before a quote (or
// before the closing quote) are doubled.
std::wstring quoted(const std::string& argument) {
    const std::wstring text = widen(argument);
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : text) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

struct ProgramRun {
    DWORD exitCode = 0;
    std::string out, err;
};

// Runs `program` with `arguments`. Its output goes to files, not pipes: a
// program under Wine writes to a file reliably, to a pipe not always.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const ScratchFolder& scratch) {
    std::wstring commandLine = quoted(program);
    for (const std::string& a : arguments) commandLine += L" " + quoted(a);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const auto output = [&](const std::string& path) {
        return CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const std::string outPath = scratch / "out.txt";
    const std::string errPath = scratch / "err.txt";
    ScopedHandle in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr));
    ScopedHandle out(output(outPath));
    ScopedHandle err(output(errPath));
    if (!in.valid() || !out.valid() || !err.valid()) {
        throw std::runtime_error("cannot open the child's standard handles");
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.get();
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
        throw std::runtime_error("cannot start " + program + ": " +
                                 systemErrorText(static_cast<int>(GetLastError())));
    }
    ScopedHandle child(process.hProcess);
    CloseHandle(process.hThread);
    ProgramRun run;
    if (WaitForSingleObject(child.get(), 120'000) != WAIT_OBJECT_0) {
        TerminateProcess(child.get(), 99);
        WaitForSingleObject(child.get(), INFINITE);
        ADD_FAILURE() << program << " did not end within two minutes";
    }
    GetExitCodeProcess(child.get(), &run.exitCode);
    out.close();
    err.close();
    run.out = sharedContentOf(outPath);
    run.err = sharedContentOf(errPath);
    return run;
}

// A save that names scenario 3 and carries a block marker followed by bytes
// that are no codec data: the lock must stop the run before anything is
// decoded.
std::string saveImage() {
    std::string image(0x400, '\x11');
    image[0x105] = 3;
    image.replace(0x200, 4, "LWC\x1A");
    return image;
}

TEST(LockedSaveCli, ASaveHeldOpenByAnotherProgramStopsTheRunUntouched) {
    ScratchFolder scratch;
    const std::string game = scratch / "game";
    const std::string saves = scratch / "saves";
    ASSERT_TRUE(CreateDirectoryW(widen(game).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(widen(saves).c_str(), nullptr));
    testing::writeFile(game + "\\NOBU14.exe", "not the game");
    const std::string save = saves + "\\SAVEDATA_000.n14";
    const std::string image = saveImage();
    testing::writeFile(save, image);
    const FileStatus before = fileStatus(save);

    // Held as the game holds a save it is writing: no sharing at all.
    ScopedHandle held(CreateFileW(widen(save).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.valid());
    const ProgramRun run = runProgram(besideThisTest("tarnwell-cli.exe"),
                                      {"sync", "--game", game, "--saves", saves, "--codec",
                                       besideThisTest("lwcodec.dll"), "--yes"},
                                      scratch);
    held.close();

    EXPECT_EQ(run.exitCode, 1u) << run.err;
    // Whether the status write-back or the read meets the lock first, the
    // message names the save and the sharing violation.
    const std::string cause = save + ": " + systemErrorText(ERROR_SHARING_VIOLATION);
    const auto errorLine = run.err.find("error: ");
    ASSERT_NE(errorLine, std::string::npos) << run.err;
    const std::string line = run.err.substr(errorLine, run.err.find('\n', errorLine) - errorLine);
    EXPECT_NE(line.find(cause), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the run stopped at " + save + ";"), std::string::npos) << run.err;

    EXPECT_EQ(contentOf(save), image);
    const FileStatus after = fileStatus(save);
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(after.times.lastWrite, before.times.lastWrite);
    EXPECT_EQ(namesIn(saves + "\\"), std::vector<std::string>{"SAVEDATA_000.n14"});
}

}  // namespace
}  // namespace tw::platform

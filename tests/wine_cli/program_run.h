// tarnwell-cli.exe (or any program of the build) run as a process by the
// Windows tests, with its output captured through files.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "tests/support/scratch_folder.h"

namespace tw::platform {

// Reads a file that another process may still have open.
inline std::string sharedContentOf(const std::string& path) {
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

inline std::string besideThisTest(const std::string& name) {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::wstring path(buffer, length);
    path.resize(path.find_last_of(L"\\/") + 1);
    return narrow(path) + name;
}

struct ProgramRun {
    DWORD exitCode = 0;
    DWORD processId = 0;
    // The output as UTF-8: human text read in the encoding tarnwell-cli
    // writes to a file (the console's code page, or UTF-8 after a byte order
    // mark); a JSON report as it is.
    std::string out, err;
    std::string rawOut, rawErr;  // the bytes written
};

// Human text that tarnwell-cli wrote to a file, as UTF-8.
inline std::string humanText(const std::string& bytes) {
    static const std::string mark = "\xEF\xBB\xBF";
    if (bytes.rfind(mark, 0) == 0) return bytes.substr(mark.size());
    if (bytes.empty()) return bytes;
    // The program runs with a console of its own (CREATE_NO_WINDOW), whose
    // code page is the system's OEM one when this process has no console.
    const UINT codePage = GetConsoleOutputCP() != 0 ? GetConsoleOutputCP() : GetOEMCP();
    const int units =
        MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                        units);
    return narrow(wide);
}

// Runs `program` with `arguments`. Its output goes to files, not pipes: a
// program under Wine writes to a file reliably, to a pipe not always.
// `whileRunning`, when given, is called with the process and its id once it
// has started, before it is waited for. Its standard input is `input` when
// given (an inheritable handle), else the null device.
inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const testing::ScratchFolder& scratch,
                             const std::function<void(HANDLE process, DWORD id)>& whileRunning = {},
                             HANDLE input = nullptr) {
    std::wstring commandLine = quotedArgument(program);
    for (const std::string& a : arguments) commandLine += L" " + quotedArgument(a);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const auto output = [&](const std::string& path) {
        return CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    // Fresh names for every run: a process Wine started for the last one may
    // still hold its files.
    static int runs = 0;
    ++runs;
    const std::string outPath = scratch / ("out" + std::to_string(runs) + ".txt");
    const std::string errPath = scratch / ("err" + std::to_string(runs) + ".txt");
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
    startup.hStdInput = input != nullptr ? input : in.get();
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
    if (whileRunning) whileRunning(child.get(), process.dwProcessId);
    ProgramRun run;
    if (WaitForSingleObject(child.get(), 120'000) != WAIT_OBJECT_0) {
        TerminateProcess(child.get(), 99);
        WaitForSingleObject(child.get(), INFINITE);
        ADD_FAILURE() << program << " did not end within two minutes";
    }
    GetExitCodeProcess(child.get(), &run.exitCode);
    run.processId = process.dwProcessId;
    out.close();
    err.close();
    run.rawOut = sharedContentOf(outPath);
    run.rawErr = sharedContentOf(errPath);
    // A JSON report is one object, UTF-8 wherever it goes.
    run.out = run.rawOut.rfind("{", 0) == 0 ? run.rawOut : humanText(run.rawOut);
    run.err = humanText(run.rawErr);
    return run;
}

// Copies of tarnwell-cli.exe (or of the program `name`) still running that
// `parent` started (Wine's own helpers, such as a console host, do not count).
inline std::size_t runningWorkersOf(DWORD parent, const wchar_t* name = L"tarnwell-cli.exe") {
    ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    std::size_t count = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ParentProcessID == parent && _wcsicmp(entry.szExeFile, name) == 0) ++count;
    }
    return count;
}

}  // namespace tw::platform

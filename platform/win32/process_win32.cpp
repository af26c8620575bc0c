// Helper processes on Windows. The channel is a named pipe of our own: our
// end is opened for overlapped I/O, so that every transfer waits with a
// deadline and can be cancelled; the helper's end is a plain synchronous
// handle that it gets as standard input (its standard output and error are
// the null device). CreateProcessW is given an attribute list naming those
// handles as the only ones to inherit, CREATE_NO_WINDOW, and starts the
// helper suspended until it sits in our job object, which ends every helper
// when this process ends (its last handle to the job closes).
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/platform.h"
#include "platform/process.h"
#include "platform/win32/wide.h"

namespace tw::platform {

namespace {

// Transfers are made in pieces of at most this size.
constexpr DWORD kTransferStep = 1u << 20;

DWORD waitMilliseconds(const Deadline& deadline) {
    if (!deadline) return INFINITE;
    const auto left = *deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
}

// Why the job below could not be made.
DWORD& helperJobError() {
    static DWORD error = 0;
    return error;
}

// The job every helper of this process belongs to; made on first use. Null
// when it cannot be made (helperJobError says why).
HANDLE helperJob() {
    static const HANDLE job = [] {
        HANDLE j = CreateJobObjectW(nullptr, nullptr);
        if (j == nullptr) helperJobError() = GetLastError();
        if (j != nullptr) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        return j;
    }();
    return job;
}

// Our end of a helper's pipe: each transfer waits for its event with what is
// left of the deadline, and is cancelled when the deadline passes.
class OverlappedPipe final : public Channel {
  public:
    explicit OverlappedPipe(HANDLE pipe)
        : pipe_(pipe), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    IoStatus writeAll(std::span<const uint8_t> bytes, Deadline deadline) override {
        while (!bytes.empty()) {
            DWORD done = 0;
            const DWORD step =
                static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kTransferStep));
            if (const IoStatus s =
                    transfer(true, const_cast<uint8_t*>(bytes.data()), step, deadline, done);
                s != IoStatus::Done)
                return s;
            bytes = bytes.subspan(done);
        }
        return IoStatus::Done;
    }

    IoStatus readExact(std::span<uint8_t> bytes, Deadline deadline) override {
        while (!bytes.empty()) {
            DWORD done = 0;
            const DWORD step =
                static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kTransferStep));
            if (const IoStatus s = transfer(false, bytes.data(), step, deadline, done);
                s != IoStatus::Done)
                return s;
            bytes = bytes.subspan(done);
        }
        return IoStatus::Done;
    }

  private:
    IoStatus transfer(bool write, uint8_t* data, DWORD size, const Deadline& deadline,
                      DWORD& done) {
        if (!event_.valid()) return IoStatus::Closed;
        OVERLAPPED overlapped{};
        overlapped.hEvent = event_.get();
        ResetEvent(event_.get());
        const BOOL started = write ? WriteFile(pipe_.get(), data, size, nullptr, &overlapped)
                                   : ReadFile(pipe_.get(), data, size, nullptr, &overlapped);
        if (!started && GetLastError() != ERROR_IO_PENDING) return IoStatus::Closed;
        if (!started &&
            WaitForSingleObject(event_.get(), waitMilliseconds(deadline)) == WAIT_TIMEOUT) {
            // The transfer must be over before `overlapped` goes away.
            CancelIoEx(pipe_.get(), &overlapped);
            GetOverlappedResult(pipe_.get(), &overlapped, &done, TRUE);
            return IoStatus::TimedOut;
        }
        if (!GetOverlappedResult(pipe_.get(), &overlapped, &done, TRUE) || done == 0)
            return IoStatus::Closed;
        return IoStatus::Done;
    }

  public:
    // Closes our end: every later transfer reports Closed.
    void close() { pipe_.close(); }

  private:
    ScopedHandle pipe_;
    ScopedHandle event_;
};

class WindowsChildProcess final : public ChildProcess {
  public:
    WindowsChildProcess(HANDLE process, DWORD id, HANDLE pipe)
        : process_(process), id_(id), pipe_(pipe) {}

    ~WindowsChildProcess() override {
        TerminateProcess(process_.get(), 1);
        WaitForSingleObject(process_.get(), 10'000);
    }

    bool finish(std::chrono::milliseconds grace) override {
        // The helper's next read fails and it returns from its loop.
        pipe_.close();
        const DWORD ms = static_cast<DWORD>(std::max<long long>(grace.count(), 0));
        if (WaitForSingleObject(process_.get(), ms) == WAIT_OBJECT_0) return true;
        kill();
        return false;
    }

    IoStatus writeAll(std::span<const uint8_t> bytes, Deadline deadline) override {
        return pipe_.writeAll(bytes, deadline);
    }
    IoStatus readExact(std::span<uint8_t> bytes, Deadline deadline) override {
        return pipe_.readExact(bytes, deadline);
    }

    // The process handle stays open until the destructor, so the process
    // cannot be confused with another one here.
    void kill() override { TerminateProcess(process_.get(), 1); }
    long id() const override { return static_cast<long>(id_); }

  private:
    ScopedHandle process_;
    DWORD id_;
    OverlappedPipe pipe_;
};

// The helper's end of the pipe is inheritable from its creation until this
// process has closed it after CreateProcessW. Starts are made one at a time,
// so that no helper started meanwhile inherits it, even where the attribute
// list is not honoured.
std::mutex& startMutex() {
    static std::mutex m;
    return m;
}

// The helper's end of the pipe: plain blocking reads and writes on one
// duplex handle.
class HelperPipe final : public Channel {
  public:
    explicit HelperPipe(HANDLE pipe) : pipe_(pipe) {}

    IoStatus writeAll(std::span<const uint8_t> bytes, Deadline) override {
        while (!bytes.empty()) {
            DWORD done = 0;
            const DWORD step =
                static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kTransferStep));
            if (!WriteFile(pipe_, bytes.data(), step, &done, nullptr) || done == 0)
                return IoStatus::Closed;
            bytes = bytes.subspan(done);
        }
        return IoStatus::Done;
    }
    IoStatus readExact(std::span<uint8_t> bytes, Deadline) override {
        while (!bytes.empty()) {
            DWORD done = 0;
            const DWORD step =
                static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kTransferStep));
            if (!ReadFile(pipe_, bytes.data(), step, &done, nullptr) || done == 0)
                return IoStatus::Closed;
            bytes = bytes.subspan(done);
        }
        return IoStatus::Done;
    }

  private:
    HANDLE pipe_;
};

}  // namespace

std::unique_ptr<ChildProcess> startChildProcess(const std::string& program,
                                                const std::vector<std::string>& arguments) {
    static std::atomic<unsigned> started{0};
    const std::wstring name = L"\\\\.\\pipe\\tarnwell-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(started++) + L"-" +
                              std::to_wstring(GetTickCount64());
    ScopedHandle ours(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 1u << 16,
        1u << 16, 0, nullptr));
    if (!ours.valid())
        throw FileError(FileOperation::Start, program, static_cast<int>(GetLastError()));

    std::wstring commandLine = quotedArgument(program);
    for (const std::string& a : arguments) commandLine += L" " + quotedArgument(a);

    PROCESS_INFORMATION process{};
    {
        std::lock_guard<std::mutex> lock(startMutex());
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        ScopedHandle theirs(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inheritable,
                                        OPEN_EXISTING, 0, nullptr));
        if (!theirs.valid())
            throw FileError(FileOperation::Start, program, static_cast<int>(GetLastError()));

        // Its standard output and error are the null device from the start,
        // so that nothing the C runtime prints early reaches the pipe.
        ScopedHandle nowhere(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                         OPEN_EXISTING, 0, nullptr));
        if (!nowhere.valid()) throw FileError(FileOperation::Start, program, static_cast<int>(GetLastError()));

        // Only the helper's end of the pipe and the null device are inherited.
        HANDLE inherited[] = {theirs.get(), nowhere.get()};
        SIZE_T listSize = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
        std::vector<unsigned char> listBytes(listSize);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
        bool haveList = InitializeProcThreadAttributeList(list, 1, 0, &listSize) != FALSE;
        if (haveList && !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                   inherited, sizeof inherited, nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list);
            haveList = false;
        }

        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = haveList ? sizeof startup : sizeof startup.StartupInfo;
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = theirs.get();
        startup.StartupInfo.hStdOutput = nowhere.get();
        startup.StartupInfo.hStdError = nowhere.get();
        startup.lpAttributeList = haveList ? list : nullptr;
        const DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                            (haveList ? EXTENDED_STARTUPINFO_PRESENT : 0);
        const BOOL ok =
            CreateProcessW(widen(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                           flags, nullptr, nullptr, &startup.StartupInfo, &process);
        const DWORD error = GetLastError();
        if (haveList) DeleteProcThreadAttributeList(list);
        if (!ok) throw FileError(FileOperation::Start, program, static_cast<int>(error));
    }
    // In the job before it runs a single instruction, so that it ends with
    // this process however this process ends. A helper the system keeps out
    // of the job (an older Windows inside another job) is ended unstarted:
    // it could outlive a crashed parent.
    const HANDLE job = helperJob();
    if (job == nullptr || !AssignProcessToJobObject(job, process.hProcess)) {
        const DWORD error = job == nullptr ? helperJobError() : GetLastError();
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 10'000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        throw FileError(FileOperation::Start, program, static_cast<int>(error));
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    return std::make_unique<WindowsChildProcess>(process.hProcess, process.dwProcessId,
                                                 ours.release());
}

// A crash inside the codec ends the worker at once: no error box that would
// wait for someone to close it, and no crash debugger started, which would
// inherit the worker's standard handles and write its report into the
// channel to the main process.
LONG WINAPI endOnCrash(EXCEPTION_POINTERS* crash) {
    const DWORD code = crash && crash->ExceptionRecord ? crash->ExceptionRecord->ExceptionCode : 1;
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

std::unique_ptr<Channel> parentChannel() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endOnCrash);
    // The pipe comes as standard input. The channel keeps a handle of its
    // own that no process this worker might start inherits; the C runtime's
    // standard descriptors and the system's standard handles then go to the
    // null device, so a library that prints or reads touches nothing.
    const HANDLE given = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE pipe = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), given, GetCurrentProcess(), &pipe, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        SetHandleInformation(given, HANDLE_FLAG_INHERIT, 0);
        return std::make_unique<HelperPipe>(given);
    }
    const int nowhere = _open("NUL", _O_RDWR | _O_BINARY);
    if (nowhere < 0) {
        SetHandleInformation(given, HANDLE_FLAG_INHERIT, 0);
    } else {
        // Where descriptor 0 holds the given handle, pointing it elsewhere
        // closes that handle; otherwise it is closed here.
        const bool runtimeHoldsIt = reinterpret_cast<HANDLE>(_get_osfhandle(0)) == given;
        for (const int standard : {0, 1, 2}) _dup2(nowhere, standard);
        _close(nowhere);
        if (!runtimeHoldsIt) CloseHandle(given);
        SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(0)));
        SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
        SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
    }
    return std::make_unique<HelperPipe>(pipe);
}

std::string executablePath() {
    // Grow the buffer until the whole path fits (long paths exceed MAX_PATH).
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0)
            throw FileError(FileOperation::Locate, "the executable",
                            static_cast<int>(GetLastError()));
        if (length < size) {
            buffer.resize(length);
            return narrow(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<std::string> commandLineArguments() {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (words == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(narrow(words[i]));
    LocalFree(words);
    return arguments;
}

}  // namespace tw::platform

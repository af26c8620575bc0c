// Helper processes on Windows. The channel is a named pipe of our own
// (pipe_channel_win32.h): the helper gets its end as standard input, its
// standard output and error are the null device. CreateProcessW is given an
// attribute list naming those handles as the only ones to inherit,
// CREATE_NO_WINDOW, and starts the helper suspended until it sits in our job
// object, which ends every helper when this process ends (its last handle to
// the job closes). A helper that cannot join that job (this process sits in
// a launcher's job on Windows 7) leaves the launcher's job, or, where the
// launcher forbids that, runs without our job and is ended by its owner.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/process.h"
#include "platform/win32/pipe_channel_win32.h"
#include "platform/win32/user_only_security.h"
#include "platform/win32/wide.h"

namespace tw::platform {

namespace {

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

// A pipe name nobody can guess: 128 random bits. Another user who could
// guess it could not open it (its DACL is ours alone) nor make it first
// (FILE_FLAG_FIRST_PIPE_INSTANCE), but could keep a worker from starting.
std::wstring freshPipeName() { return L"\\\\.\\pipe\\tarnwell-" + randomHex(16); }

// Our end of the pipe named `name`, made here; the only instance there is,
// and only the current user may open it.
HANDLE createOurEnd(const std::wstring& name, const std::string& program) {
    UserOnlySecurity security(FileOperation::Start, program);
    const HANDLE ours(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 1u << 16,
        1u << 16, 0, security.attributes()));
    if (ours == INVALID_HANDLE_VALUE)
        throw FileError(FileOperation::Start, program, static_cast<int>(GetLastError()));
    return ours;
}

// The attribute list that names the only handles a new process inherits.
// Where it cannot be made, `list()` is null and the process inherits every
// inheritable handle (the start mutex keeps those to the two given).
class InheritOnly {
  public:
    InheritOnly(HANDLE first, HANDLE second) : handles_{first, second} {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        bytes_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(bytes_.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_,
                                       sizeof handles_, nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list);
            return;
        }
        list_ = list;
    }
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;
    ~InheritOnly() {
        if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
    }

    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

  private:
    HANDLE handles_[2];
    std::vector<unsigned char> bytes_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Starts `program` suspended, without a window, with `input` as its standard
// input and `nowhere` as its standard output and error, inheriting only
// those two; `extraFlags` are added to the creation flags. Throws FileError
// when the system refuses.
PROCESS_INFORMATION createSuspended(const std::string& program, std::wstring& commandLine,
                                    HANDLE input, HANDLE nowhere, DWORD extraFlags = 0) {
    const InheritOnly inherited(input, nowhere);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = inherited.list() ? sizeof startup : sizeof startup.StartupInfo;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = nowhere;
    startup.StartupInfo.hStdError = nowhere;
    startup.lpAttributeList = inherited.list();
    const DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                        (inherited.list() ? EXTENDED_STARTUPINFO_PRESENT : 0) | extraFlags;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(widen(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                        nullptr, nullptr, &startup.StartupInfo, &process))
        throw FileError(FileOperation::Start, program, static_cast<int>(GetLastError()));
    return process;
}

// Ends a helper that has not run a single instruction yet.
void endUnstarted(const PROCESS_INFORMATION& process) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 10'000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// Puts a helper that has not run yet into our job. False when the system
// keeps it out: where a process can belong to one job only (Windows 7), a
// helper of a process that a launcher started inside the launcher's own job
// sits in that job already.
bool joinHelperJob(const PROCESS_INFORMATION& process) {
    return AssignProcessToJobObject(helperJob(), process.hProcess) != FALSE;
}

// A helper in our job before it runs a single instruction, so that it ends
// with this process however this process ends. One the system keeps out of
// our job is started again outside the job this process sits in; where that
// job forbids leaving it, the helper runs inside it, without our job, and
// its owner (WindowsChildProcess) ends it. Throws FileError when no helper
// can be started, or when our job cannot be made.
PROCESS_INFORMATION startInHelperJob(const std::string& program, std::wstring& commandLine,
                                     HANDLE input, HANDLE nowhere) {
    if (helperJob() == nullptr)
        throw FileError(FileOperation::Start, program, static_cast<int>(helperJobError()));
    PROCESS_INFORMATION process = createSuspended(program, commandLine, input, nowhere);
    if (joinHelperJob(process)) return process;
    endUnstarted(process);
    try {
        process = createSuspended(program, commandLine, input, nowhere, CREATE_BREAKAWAY_FROM_JOB);
    } catch (const FileError&) {
        // The launcher's job allows no breaking away.
        return createSuspended(program, commandLine, input, nowhere);
    }
    if (joinHelperJob(process)) return process;
    endUnstarted(process);
    return createSuspended(program, commandLine, input, nowhere);
}

}  // namespace

std::unique_ptr<ChildProcess> startChildProcess(const std::string& program,
                                                const std::vector<std::string>& arguments) {
    std::wstring name;
    try {
        name = freshPipeName();
    } catch (const FileError& e) {
        throw FileError(FileOperation::Start, program, e.code());
    }
    ScopedHandle ours(createOurEnd(name, program));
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
        if (!nowhere.valid())
            throw FileError(FileOperation::Start, program, static_cast<int>(GetLastError()));
        process = startInHelperJob(program, commandLine, theirs.get(), nowhere.get());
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

namespace {

// A program's image path in a form two spellings of one file share: no
// "\\?\" prefix, the long form of every name (no 8.3 alias).
std::wstring comparableImagePath(std::wstring path) {
    if (path.starts_with(L"\\\\?\\")) path.erase(0, 4);
    std::wstring longer(32768, L'\0');
    const DWORD length =
        GetLongPathNameW(path.c_str(), longer.data(), static_cast<DWORD>(longer.size()));
    if (length == 0 || length >= longer.size()) return path;
    longer.resize(length);
    return longer;
}

// The file at `path` as the system tells files apart (its volume and index),
// whatever name, junction or link leads to it; nothing when it cannot be
// looked at.
std::optional<std::array<DWORD, 3>> fileIdentity(const std::wstring& path) {
    ScopedHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file.valid() || !GetFileInformationByHandle(file.get(), &information)) return std::nullopt;
    return std::array<DWORD, 3>{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                                information.nFileIndexLow};
}

// True when the images at `a` and `b` are one program file: the same file
// where both can be looked at (a program reached through a junction names
// its image either way), else the same path without regard to case.
bool sameProgramFile(const std::wstring& a, const std::wstring& b) {
    const auto first = fileIdentity(a), second = fileIdentity(b);
    if (first && second) return *first == *second;
    const std::wstring x = comparableImagePath(a), y = comparableImagePath(b);
    return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                                static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

// The full image path of the process `id`; empty when it cannot be read.
std::wstring imagePathOf(DWORD id) {
    ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    if (!process.valid()) return {};
    std::wstring path(32768, L'\0');
    DWORD length = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &length)) return {};
    path.resize(length);
    return path;
}

std::wstring ownImagePath() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    return path;
}

// Why the process at the other end of standard input is not one this helper
// serves; empty when it is: the client end of a named pipe (an anonymous
// pipe, as a shell's `|` gives, hands its reader the server end) whose
// server, the process that made the pipe, runs this same program file.
std::string refusalOfStandardInput(HANDLE input) {
    if (input == nullptr || input == INVALID_HANDLE_VALUE || GetFileType(input) != FILE_TYPE_PIPE)
        return "standard input is no pipe";
    DWORD flags = 0;
    if (!GetNamedPipeInfo(input, &flags, nullptr, nullptr, nullptr) ||
        (flags & PIPE_SERVER_END) != 0)
        return "standard input is no client end of a named pipe";
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(input, &server) || server == 0)
        return "the process at the other end of standard input cannot be told";
    if (server == GetCurrentProcessId()) return "standard input is a pipe of this process's own";
    const std::wstring theirs = imagePathOf(server);
    const std::wstring ours = ownImagePath();
    if (theirs.empty() || ours.empty())
        return "the program at the other end of standard input cannot be told";
    if (!sameProgramFile(theirs, ours)) return "the other end of standard input is another program";
    return {};
}

}  // namespace

ParentChannel parentChannel() {
    // startChildProcess gives its own named pipe as standard input; a
    // console, a file or another program's pipe means someone else started us.
    const HANDLE given = GetStdHandle(STD_INPUT_HANDLE);
    if (std::string refusal = refusalOfStandardInput(given); !refusal.empty())
        return {nullptr, std::move(refusal)};
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endOnCrash);
    // The pipe comes as standard input. The channel keeps a handle of its
    // own that no process this worker might start inherits; the C runtime's
    // standard descriptors and the system's standard handles then go to the
    // null device, so a library that prints or reads touches nothing.
    HANDLE pipe = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), given, GetCurrentProcess(), &pipe, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        SetHandleInformation(given, HANDLE_FLAG_INHERIT, 0);
        return {std::make_unique<HelperPipe>(given), {}};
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
    return {std::make_unique<HelperPipe>(pipe), {}};
}

}  // namespace tw::platform

// The error every file and folder service throws: what was being done, to
// which path, and the system's code, with the texts that tell a player (in
// Chinese) or a log and the CLI (in English) what went wrong.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include "texts/message.h"

namespace tw::platform {

// What was being done to a file or folder when it failed, named once with
// both its texts: English for logs and the CLI's messages, Chinese for the
// player.
enum class FileOperation : uint8_t {
    ReadStatus,
    SetAttributes,
    SetPermissions,
    SetTimes,
    Open,
    Measure,
    Read,
    Write,
    Flush,
    Close,
    Replace,
    Remove,
    Create,
    CreateTemporaryBeside,
    CreateUniqueIn,
    CreateFolder,
    OpenFolder,
    FlushFolder,
    LoadDynamicLibrary,
    Locate,
    Start,
    RemoveFolder,
    ListProcesses,
};

// "replace", "open folder", ... (the English table's words)
const char* englishName(FileOperation operation) noexcept;
// "替换文件", "打开目录", ... (the Chinese table's words)
const char* chineseName(FileOperation operation) noexcept;
// The operation's key in the tables of texts/.
texts::MessageId operationText(FileOperation operation) noexcept;

// A file operation that failed. Carries the system's error code (errno or
// GetLastError), the path and what was being done, so a front end can show
// "<operation> <path>: <system text>".
class FileError : public std::runtime_error {
  public:
    FileError(FileOperation operation, std::string path, int code);
    // `detail`, our own explanation, stands in place of the system's text.
    FileError(FileOperation operation, std::string path, int code, const std::string& detail);
    FileError(FileOperation operation, std::string path, int code, const char* detail)
        : FileError(operation, std::move(path), code, std::string(detail)) {}
    FileError(FileOperation operation, std::string path, int code, texts::Message detail);

    FileOperation operation() const noexcept { return operation_; }
    const std::string& path() const noexcept { return path_; }
    int code() const noexcept { return code_; }
    // Our own explanation in place of the system's text; usually empty.
    const texts::Message& detail() const noexcept { return detail_; }
    // True when another program held the file, still after the wait for it
    // (held_files.h): the error concerns this one file, not its folder.
    bool heldByAnother() const noexcept { return heldByAnother_; }
    FileError& markHeldByAnother() noexcept {
        heldByAnother_ = true;
        return *this;
    }

  private:
    FileOperation operation_;
    std::string path_;
    int code_;
    texts::Message detail_;
    bool heldByAnother_ = false;
};

// The error for the player: what could not be done and to which path, then
// the system's own text (or our explanation) and its code; on Windows, for a
// cloud file, what to do.
texts::Message errorText(const FileError& error);

// The system's text for an error code (strerror / FormatMessageW), UTF-8.
std::string systemErrorText(int code);

// Conditions the portable code finds itself and reports as a FileError.
enum class SystemCondition : uint8_t {
    NameTaken,      // every name tried was taken already
    TimedOut,       // the other side did not answer in time
    ChannelClosed,  // the other side of a channel went away
};
// The running system's own code for `condition` (errno on POSIX, a Windows
// error code on Windows), so that systemErrorText tells it truly: a POSIX
// number read as a Windows code would name another error.
int systemCode(SystemCondition condition) noexcept;

}  // namespace tw::platform

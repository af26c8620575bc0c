// Parts of the platform layer that are the same on every system.
#include "platform/platform.h"
#include "platform/safeguards.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <thread>

namespace tw::platform {

namespace {

std::string describe(FileOperation operation, const std::string& path, int code,
                     const std::string& detail) {
    std::string text = std::string(englishName(operation)) + " " + path + ": ";
    text += detail.empty() ? systemErrorText(code) : detail;
    if (code != 0) text += " (error " + std::to_string(code) + ")";
    return text;
}

// The wait the file calls of this thread draw on; none outside a
// HeldFileWaitScope.
thread_local HeldFileWait* currentWait = nullptr;

}  // namespace

std::string folderKey(const std::string& path) {
    const auto pathOf = [](const std::string& utf8) {
        return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
    };
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(pathOf(path), error);
    if (error) absolute = pathOf(path);
    const std::u8string text = absolute.lexically_normal().generic_u8string();
    std::string key(text.begin(), text.end());
    while (key.size() > 1 && key.back() == '/') key.pop_back();
#if defined(_WIN32)
    std::transform(key.begin(), key.end(), key.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
#endif
    return key;
}

std::chrono::milliseconds HeldFileWait::nextPause() {
    using std::chrono::milliseconds;
    if (left_ <= milliseconds::zero()) return milliseconds::zero();
    const milliseconds pause = std::min(step_, left_);
    left_ -= pause;
    step_ = std::min(step_ * 2, kLongestPause);
    return pause;
}

HeldFileWaitScope::HeldFileWaitScope(HeldFileWait& wait) : previous_(currentWait) {
    currentWait = &wait;
}

HeldFileWaitScope::~HeldFileWaitScope() { currentWait = previous_; }

bool isHeldError(int code, HeldErrors which) noexcept {
    return code == kWindowsSharingViolation || code == kWindowsLockViolation ||
           (which == HeldErrors::SharingLockOrDenied && code == kWindowsAccessDenied);
}

int retryWhileHeld(const std::function<int()>& attempt, HeldErrors which,
                   const HeldFilePause& pause) {
    HeldFileWait own;
    HeldFileWait& wait = currentWait ? *currentWait : own;
    for (;;) {
        const int result = attempt();
        if (result == 0 || !isHeldError(result, which)) return result;
        const std::chrono::milliseconds next = wait.nextPause();
        if (next == std::chrono::milliseconds::zero()) return result;
        if (pause)
            pause(next);
        else
            std::this_thread::sleep_for(next);
    }
}

texts::MessageId operationText(FileOperation operation) noexcept {
    // The operations' keys follow each other in the enumeration's order.
    static_assert(static_cast<int>(texts::MessageId::OpListProcesses) -
                      static_cast<int>(texts::MessageId::OpReadStatus) ==
                  static_cast<int>(FileOperation::ListProcesses));
    return static_cast<texts::MessageId>(static_cast<int>(texts::MessageId::OpReadStatus) +
                                         static_cast<int>(operation));
}

const char* englishName(FileOperation operation) noexcept {
    return texts::Template(operationText(operation), texts::Language::English).data();
}

const char* chineseName(FileOperation operation) noexcept {
    return texts::Template(operationText(operation), texts::Language::Chinese).data();
}

FileError::FileError(FileOperation operation, std::string path, int code)
    : FileError(operation, std::move(path), code, texts::Message()) {}

FileError::FileError(FileOperation operation, std::string path, int code, const std::string& detail)
    : FileError(operation, std::move(path), code, texts::Message(detail)) {}

FileError::FileError(FileOperation operation, std::string path, int code, texts::Message detail)
    : std::runtime_error(describe(operation, path, code, texts::Chinese(detail))),
      operation_(operation),
      path_(std::move(path)),
      code_(code),
      detail_(std::move(detail)) {}

texts::Message errorText(const FileError& error) {
    using texts::Message;
    using texts::MessageId;
    std::vector<Message> pieces = {Message(
        MessageId::FileErrorText,
        {Message(operationText(error.operation())), error.path(),
         error.detail().empty() ? Message(systemErrorText(error.code())) : error.detail()})};
    if (error.code() != 0)
        pieces.emplace_back(MessageId::ErrorCode,
                            std::vector<Message>{Message::number(error.code())});
    // Windows' cloud-file errors also say what the player can do.
    if (kSeparator == '\\') {
        Message cloud = CloudFileReason(error.code(), error.path());
        if (!cloud.empty()) {
            pieces.emplace_back("\n");
            pieces.push_back(std::move(cloud));
        }
    }
    return Message::joined(std::move(pieces));
}

std::string HeldFolder::path() const {
    const std::lock_guard<std::mutex> lock(pathLock_);
    return path_;
}

std::string HeldFolder::pathOf(const std::string& name) const { return path() + kSeparator + name; }

bool isRefusedFile(const FileError& error) {
    const texts::MessageId id = error.detail().id;
    return error.operation() == FileOperation::Read &&
           (id == texts::MessageId::FileNotRegular || id == texts::MessageId::FileTooLarge);
}

bool stillAsRead(const std::string& path, const FileStatus& status,
                 std::span<const uint8_t> bytes) {
    if (!pathExists(path)) return false;
    const FileStatus now = fileStatus(path);
    if (now.size != status.size || now.size != bytes.size() ||
        now.times.lastWrite != status.times.lastWrite)
        return false;
    // A write within the time stamp's resolution keeps size and time: the
    // bytes decide. The file was just read, so this comes from the cache.
    const std::vector<uint8_t> again = readWholeFile(path, bytes.size());
    return std::equal(again.begin(), again.end(), bytes.begin(), bytes.end());
}

std::string undecoratedSymbolName(const std::string& decoratedName) {
    // "_X@N" with N all digits -> "X".
    const auto at = decoratedName.rfind('@');
    if (decoratedName.size() < 4 || decoratedName[0] != '_' || at == std::string::npos || at < 2 ||
        at + 1 == decoratedName.size()) {
        return decoratedName;
    }
    for (std::size_t i = at + 1; i < decoratedName.size(); ++i) {
        if (decoratedName[i] < '0' || decoratedName[i] > '9') return decoratedName;
    }
    return decoratedName.substr(1, at - 1);
}

std::string lockHolderText(const LockHolder& holder) {
    // The program's name is cut to leave room for the numbers, so every
    // record has the same length and each one covers the one before it.
    std::string text = holder.program.substr(0, kLockRecordLength / 2) + "\n" +
                       std::to_string(holder.processId) + "\n" + std::to_string(holder.since) +
                       "\n";
    text.resize(kLockRecordLength, ' ');
    return text;
}

LockHolder parseLockHolder(const std::string& text) {
    // Three lines; a file cut short (its holder is still writing it) or not
    // written by us is no holder at all.
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    LockHolder holder;
    if (lines.size() != 3 || lines[0].empty()) return {};
    const auto number = [](const std::string& line, auto& value) {
        const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
        return error == std::errc() && end == line.data() + line.size() && !line.empty();
    };
    if (!number(lines[1], holder.processId) || !number(lines[2], holder.since)) return {};
    holder.program = lines[0];
    return holder;
}

}  // namespace tw::platform

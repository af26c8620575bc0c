#include "run/run_safeguards.h"

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>

#include "platform/process.h"

namespace tw::sync {

namespace {

constexpr bool kWindowsPaths = platform::kSeparator == '\\';

// A path in the form in which two spellings of one file compare equal:
// Windows accepts either separator and ignores case (compared for ASCII
// letters, which is what game folders hold).
std::string comparable(std::string path) {
    if (!kWindowsPaths) return path;
    for (char& c : path) {
        c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return path;
}

bool sameName(const std::string& a, const std::string& b) { return comparable(a) == comparable(b); }

// Our two programs, which both sit in the game folder: another copy of
// either (a second window, the command line beside the window) is not the
// game.
bool isOurProgram(const std::string& imagePath) {
    const std::string name = comparable(platform::fileNameOf(imagePath));
    // POSIX builds name the command line without ".exe".
    return name == comparable("Tarnwell.exe") || name == comparable("tarnwell-cli.exe") ||
           (!kWindowsPaths && name == "tarnwell-cli");
}

bool isSeparator(char c) { return c == '/' || (kWindowsPaths && c == '\\'); }

// The folder that holds `path` (a file or a folder), with its closing
// separator; empty for a root ("/", "C:\\") or a bare name.
std::string parentOf(std::string path) {
    const auto isRoot = [](const std::string& p) {
        return p.size() == 1 || (kWindowsPaths && p.size() == 3 && p[1] == ':');
    };
    while (path.size() > 1 && isSeparator(path.back()) && !isRoot(path)) path.pop_back();
    const auto separator = path.find_last_of(kWindowsPaths ? "\\/" : "/");
    if (separator == std::string::npos || separator + 1 == path.size()) return {};
    return path.substr(0, separator + 1);
}

texts::Message describe(const platform::RunningProcess& process) {
    using texts::Message;
    if (process.imagePath.empty())
        return Message(texts::MessageId::ProcessName, {process.name, Message::number(process.id)});
    return Message(texts::MessageId::ProcessNameWithImage,
                   {process.name, Message::number(process.id), process.imagePath});
}

// Compares paths by the identity of what they reach, asking the system once
// per path; by name where an identity is unknown.
class IdentityComparison {
  public:
    explicit IdentityComparison(const IdentityOf& identityOf) : identityOf_(identityOf) {}

    bool same(const std::string& a, const std::string& b) {
        const auto first = identity(a);
        const auto second = identity(b);
        if (first && second) return *first == *second;
        return comparable(platform::withSeparator(a)) == comparable(platform::withSeparator(b));
    }

    // True when `image` lies in `folder` or in a folder below it.
    bool liesIn(const std::string& image, const std::string& folder) {
        for (std::string above = parentOf(image); !above.empty(); above = parentOf(above)) {
            if (same(above, folder)) return true;
        }
        return false;
    }

  private:
    const std::optional<platform::FileIdentity>& identity(const std::string& path) {
        const auto known = identities_.find(path);
        if (known != identities_.end()) return known->second;
        return identities_.emplace(path, identityOf_(path)).first->second;
    }

    const IdentityOf& identityOf_;
    std::map<std::string, std::optional<platform::FileIdentity>> identities_;
};

}  // namespace

std::optional<platform::RunningProcess> FindGameProcess(
    const std::vector<platform::RunningProcess>& processes, const std::string& gameDirectory,
    const std::string& ownImage, unsigned long ownId, const IdentityOf& identityOf) {
    IdentityComparison paths(identityOf);
    for (const platform::RunningProcess& process : processes) {
        if (process.id == ownId) continue;
        const std::string name =
            process.imagePath.empty() ? process.name : platform::fileNameOf(process.imagePath);
        if (sameName(name, kGameExecutable) || sameName(process.name, kGameExecutable))
            return process;
        // No game folder known: the game is known by its name alone.
        if (gameDirectory.empty()) continue;
        if (process.imagePath.empty() || isOurProgram(process.imagePath)) continue;
        // Our workers run our own image: only a process of our file name
        // can be one, and only those cost the system a look at their image.
        if (!ownImage.empty() &&
            sameName(platform::fileNameOf(process.imagePath), platform::fileNameOf(ownImage)) &&
            paths.same(process.imagePath, ownImage))
            continue;
        if (paths.liesIn(process.imagePath, gameDirectory)) return process;
    }
    return std::nullopt;
}

GameWatch::GameWatch(const std::string& gameDirectory)
    : gameDirectory_(gameDirectory.empty() ? std::string()
                                           : platform::canonicalPath(gameDirectory)),
      ownId_(platform::currentProcessId()) {
    try {
        ownImage_ = platform::canonicalPath(platform::executablePath());
    } catch (const platform::FileError&) {
        // Without our own path, our workers are still known by their name.
    }
}

std::optional<platform::RunningProcess> GameWatch::runningGame() const {
    return FindGameProcess(processes_.list(), gameDirectory_, ownImage_, ownId_);
}

texts::Message GameRunningMessage(const platform::RunningProcess& game) {
    return texts::Message(texts::MessageId::GameRunning, {describe(game)});
}

texts::Message GameDescription(const platform::RunningProcess& game) { return describe(game); }

texts::Message GameRunningBeforeRestoreMessage(const platform::RunningProcess& game) {
    return texts::Message(texts::MessageId::GameRunningBeforeRestore, {describe(game)});
}

platform::FileError GameStartedError(const std::string& savePath,
                                     const platform::RunningProcess& game) {
    return platform::FileError(platform::FileOperation::Replace, savePath, 0,
                               texts::Message(texts::MessageId::GameStarted, {describe(game)}));
}

namespace {

// The system's reason in `error`, with its code.
texts::Message reasonOf(const platform::FileError& error) {
    using texts::Message;
    std::vector<Message> text = {
        error.detail().empty() ? Message(platform::systemErrorText(error.code())) : error.detail()};
    if (error.code() != 0)
        text.emplace_back(texts::MessageId::ErrorCode,
                          std::vector<Message>{Message::number(error.code())});
    return Message::joined(std::move(text));
}

}  // namespace

texts::Message GameUnknownMessage(const platform::FileError& error) {
    return texts::Message(texts::MessageId::GameUnknown, {reasonOf(error)});
}

platform::FileError GameUnknownError(const std::string& savePath,
                                     const platform::FileError& error) {
    return platform::FileError(
        platform::FileOperation::Replace, savePath, 0,
        texts::Message(texts::MessageId::GameUnknownDuringRun, {reasonOf(error)}));
}

texts::Message GameUnknownBeforeRestoreMessage(const platform::FileError& error) {
    return texts::Message(texts::MessageId::GameUnknownBeforeRestore, {reasonOf(error)});
}

platform::FileError GameUnknownDuringRestoreError(const std::string& savePath,
                                                  const platform::FileError& error) {
    return platform::FileError(
        platform::FileOperation::Replace, savePath, 0,
        texts::Message(texts::MessageId::GameUnknownDuringRestore, {reasonOf(error)}));
}

platform::FileError GameStartedDuringRestoreError(const std::string& savePath,
                                                  const platform::RunningProcess& game) {
    return platform::FileError(
        platform::FileOperation::Replace, savePath, 0,
        texts::Message(texts::MessageId::GameStartedDuringRestore, {describe(game)}));
}

void ProbeWriting(const std::string& folder) {
    static std::atomic<unsigned> counter{0};
    // Never a name the "*.n14" search takes, nor one of the write-back's own
    // temporary names.
    constexpr std::string_view kPrefix = "~tw-write-check-";
    // Nothing is written through a link or junction, not even to look.
    if (platform::isLink(folder)) {
        throw platform::FileError(platform::FileOperation::OpenFolder, folder, 0,
                                  texts::Message(texts::MessageId::FolderIsLink, {folder}));
    }
    const std::string inFolder = platform::withSeparator(folder);
    // A run ended between the check's rename and its removal leaves its file;
    // the next check removes it. Best effort: one that cannot be removed
    // waits for a later run.
    for (const platform::DirectoryEntry& left :
         platform::findFiles(inFolder + std::string(kPrefix) + "*.tmp")) {
        if (left.isDirectory || !left.name.starts_with(kPrefix)) continue;
        try {
            platform::removeFile(left.fullPath);
        } catch (const platform::FileError&) {
        }
    }
    const std::string path = inFolder + std::string(kPrefix) +
                             std::to_string(platform::currentProcessId()) + "-" +
                             std::to_string(counter.fetch_add(1)) + ".tmp";
    static constexpr uint8_t kBytes[] = {'T', 'a', 'r', 'n', 'w', 'e', 'l', 'l'};
    const std::array<std::span<const uint8_t>, 1> parts = {std::span<const uint8_t>(kBytes)};
    platform::FileStatus status;
    status.times.creation = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    const platform::Replacement written = platform::replaceFileAtomically(path, parts, status);
    try {
        platform::removeFile(path);
    } catch (const platform::FileError&) {
        // Removed meanwhile by another run's check: writing was allowed.
        if (platform::pathExists(path)) throw;
    }
    // A folder whose files cannot be made durable refuses writing as well.
    if (written.unconfirmed) throw *written.unconfirmed;
}

texts::Message WriteCheckMessage(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        try {
            ProbeWriting(folder);
        } catch (const platform::FileError& error) {
            return WriteRefusedMessage(folder, error);
        }
    }
    return {};
}

texts::Message WriteRefusedMessage(const std::string& folder, const platform::FileError& error) {
    WriteRefusal how{platform::isWriteRefusal(error.code()),
                     kWindowsPaths,
                     {},
                     platform::controlledFolderAccessEnabled()};
    try {
        how.program = platform::executablePath();
    } catch (const platform::FileError&) {
        how.program = "Tarnwell.exe";
    }
    return WriteRefusedMessage(folder, error, how);
}

texts::Message WriteRefusedMessage(const std::string& folder, const platform::FileError& error,
                                   const WriteRefusal& how) {
    using texts::Message;
    using texts::MessageId;
    std::vector<Message> text = {
        Message(MessageId::WriteRefused, {folder, platform::errorText(error)})};
    if (how.refused && how.windows && how.protectionOn == false) {
        // The protection is off: the folder itself keeps this program out.
        text.emplace_back(MessageId::WriteRefusedProtectionOff);
    } else if (how.refused && how.windows) {
        text.emplace_back(
            MessageId::WriteRefusedByWindows,
            std::vector<Message>{Message(how.protectionOn == true ? MessageId::ProtectionOn
                                                                  : MessageId::ProtectionMaybe),
                                 how.program});
    } else if (how.refused) {
        text.emplace_back(MessageId::WriteRefusedCheckPermissions);
    }
    text.emplace_back(MessageId::NothingChanged);
    return Message::joined(std::move(text));
}

}  // namespace tw::sync

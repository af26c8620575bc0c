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

std::string describe(const platform::RunningProcess& process) {
    std::string text = process.name + "（进程 " + std::to_string(process.id);
    if (!process.imagePath.empty()) text += "，" + process.imagePath;
    return text + "）";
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
    : gameDirectory_(gameDirectory.empty() ? std::string() : platform::canonicalPath(gameDirectory)),
      ownId_(platform::currentProcessId()) {
    try {
        ownImage_ = platform::canonicalPath(platform::executablePath());
    } catch (const platform::FileError&) {
        // Without our own path, our workers are still known by their name.
    }
}

std::optional<platform::RunningProcess> GameWatch::runningGame() const {
    return FindGameProcess(platform::runningProcesses(), gameDirectory_, ownImage_, ownId_);
}

std::string GameRunningMessage(const platform::RunningProcess& game) {
    return "游戏正在运行：" + describe(game) +
           "\n游戏会在下次存档或退出时写回它已载入的存档，覆盖同步的结果。"
           "请先关闭游戏，再同步存档。\n没有改动任何存档。";
}

platform::FileError GameStartedError(const std::string& savePath,
                                     const platform::RunningProcess& game) {
    return platform::FileError(
        platform::FileOperation::Replace, savePath, 0,
        "同步期间游戏启动了：" + describe(game) + "。请先关闭游戏，再同步其余的存档。");
}

namespace {

// The system's reason in `error`, with its code.
std::string reasonOf(const platform::FileError& error) {
    std::string text =
        error.detail().empty() ? platform::systemErrorText(error.code()) : error.detail();
    if (error.code() != 0) text += "（错误代码 " + std::to_string(error.code()) + "）";
    return text;
}

}  // namespace

std::string GameUnknownMessage(const platform::FileError& error) {
    return "无法列出正在运行的程序，因此无法确定游戏是否正在运行：" + reasonOf(error) +
           "\n游戏如果正在运行，会在下次存档或退出时写回它已载入的存档，覆盖同步的结果。"
           "请确认游戏已经关闭后再试。\n没有改动任何存档。";
}

platform::FileError GameUnknownError(const std::string& savePath,
                                     const platform::FileError& error) {
    return platform::FileError(platform::FileOperation::Replace, savePath, 0,
                               "同步期间无法列出正在运行的程序，不能确定游戏没有启动：" +
                                   reasonOf(error) + "。请确认游戏已经关闭后，再同步其余的存档。");
}

platform::FileError GameStartedDuringRestoreError(const std::string& savePath,
                                                  const platform::RunningProcess& game) {
    return platform::FileError(
        platform::FileOperation::Replace, savePath, 0,
        "恢复期间游戏启动了：" + describe(game) + "。这个存档没有恢复，请先关闭游戏，再恢复它。");
}

void ProbeWriting(const std::string& folder) {
    static std::atomic<unsigned> counter{0};
    // Never a name the "*.n14" search takes, nor one of the write-back's own
    // temporary names.
    constexpr std::string_view kPrefix = "~tw-write-check-";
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
    platform::replaceFileAtomically(path, parts, status);
    try {
        platform::removeFile(path);
    } catch (const platform::FileError&) {
        // Removed meanwhile by another run's check: writing was allowed.
        if (platform::pathExists(path)) throw;
    }
}

std::string WriteCheckMessage(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        try {
            ProbeWriting(folder);
        } catch (const platform::FileError& error) {
            return WriteRefusedMessage(folder, error);
        }
    }
    return {};
}

std::string WriteRefusedMessage(const std::string& folder, const platform::FileError& error) {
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

std::string WriteRefusedMessage(const std::string& folder, const platform::FileError& error,
                                const WriteRefusal& how) {
    std::string text = "无法在这个目录中写入文件：" + folder + "\n" + platform::chineseText(error);
    if (how.refused && how.windows && how.protectionOn == false) {
        // The protection is off: the folder itself keeps this program out.
        text +=
            "\n\nWindows 拒绝了本程序在这个目录中写入。这台电脑没有开启 Windows "
            "的勒索软件防护（受控文件夹访问），所以原因在这个目录的权限："
            "它可能是只读的网络共享，或者你的 Windows 账户没有写入它的权限。"
            "\n请在资源管理器中右键单击这个目录，选择“属性”，在“安全”选项卡中确认你的账户"
            "可以“写入”（网络共享请找它的管理员）；或者把存档目录移到可以写入的地方，"
            "然后再同步。";
    } else if (how.refused && how.windows) {
        text += "\n\nWindows 拒绝了本程序在这个目录中写入。";
        text +=
            how.protectionOn == true
                ? "这台电脑开启了 Windows 的勒索软件防护（受控文件夹访问），它很可能阻止了本程序。"
                : "这可能是 Windows 的勒索软件防护（受控文件夹访问）阻止了本程序。";
        text +=
            "\n如需允许本程序：打开“Windows 安全中心”，选择“病毒和威胁防护”，"
            "在“勒索软件防护”下选择“管理勒索软件防护”，再选择“通过受控文件夹访问允许应用”，"
            "点击“添加允许的应用”>“浏览所有应用”，选中下面这个程序：\n" +
            how.program + "\n然后再同步。";
    } else if (how.refused) {
        text += "\n请检查这个目录的权限。";
    }
    return text + "\n没有改动任何存档。";
}

}  // namespace tw::sync

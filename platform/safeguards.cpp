// The reasons for cloud-file and locked-file errors: the same on every system.
#include "platform/safeguards.h"

#include <algorithm>
#include <cctype>

namespace tw::platform {

namespace {

// The Windows errors of a cloud file that its provider could not supply: the
// provider is not running (362), the file could not be brought to this
// device (383, 388, 390, 395, 396) or the provider ended the request (404).
constexpr int kCloudFileErrors[] = {362, 383, 388, 390, 395, 396, 404};

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

bool IsInOneDriveFolder(const std::string& path) {
    // Every folder of the path, split at either separator.
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) break;  // the last part is the file itself
        const std::string part = path.substr(start, end - start);
        if (startsWithNoCase(part, "OneDrive") &&
            (part.size() == 8 || startsWithNoCase(part.substr(8), " - "))) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::string CloudFileReason(int windowsCode, const std::string& path) {
    const bool cloudError = std::find(std::begin(kCloudFileErrors), std::end(kCloudFileErrors),
                                      windowsCode) != std::end(kCloudFileErrors) ||
                            (windowsCode == kWindowsInternalError && IsInOneDriveFolder(path));
    if (!cloudError) return {};
    return "OneDrive 无法提供这个文件（它可能只保存在云端，而 OneDrive 没有运行或没有联网）。"
           "请启动 OneDrive 并等它同步完成后再试；或者在资源管理器中右键单击存档目录，"
           "选择“始终保留在此设备上”。";
}

std::string LockedFileReason(const std::string& path, const FileHolderLister& holders) {
    const std::vector<FileHolder> found = holders.holdersOf(path);
    if (found.empty()) {
        return "文件正被另一个程序占用（Windows 没有说明是哪个程序）。"
               "请关闭可能打开它的程序（例如游戏、杀毒软件或网盘同步程序）后再试。";
    }
    std::string names;
    for (const FileHolder& holder : found) {
        if (!names.empty()) names += "、";
        names += holder.name + "（进程 " + std::to_string(holder.id) + "）";
    }
    return "文件正被以下程序占用：" + names + "。请关闭这些程序后再试。";
}

}  // namespace tw::platform

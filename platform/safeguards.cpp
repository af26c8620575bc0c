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

texts::Message CloudFileReason(int windowsCode, const std::string& path) {
    const bool cloudError = std::find(std::begin(kCloudFileErrors), std::end(kCloudFileErrors),
                                      windowsCode) != std::end(kCloudFileErrors) ||
                            (windowsCode == kWindowsInternalError && IsInOneDriveFolder(path));
    if (!cloudError) return {};
    return texts::Message(texts::MessageId::CloudFileUnavailable);
}

texts::Message LockedFileReason(const std::string& path, const FileHolderLister& holders) {
    using texts::Message;
    using texts::MessageId;
    const std::vector<FileHolder> found = holders.holdersOf(path);
    if (found.empty()) return Message(MessageId::LockedByUnknownProgram);
    std::vector<Message> names;
    for (const FileHolder& holder : found) {
        if (!names.empty()) names.emplace_back(MessageId::ListSeparator);
        names.emplace_back(MessageId::ProcessName,
                           std::vector<Message>{holder.name, Message::number(holder.id)});
    }
    return Message(MessageId::LockedByPrograms, {Message::joined(std::move(names))});
}

}  // namespace tw::platform

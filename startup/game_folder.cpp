/*
 * Works out the game and save folders as text ending in the separator, so that a file name can be
 * appended directly.
 */
#include "startup/game_folder.h"

#include "platform/platform.h"
#include "run/run_safeguards.h"

namespace tw::startup {

using platform::kSeparator;

std::string moduleDirectory() { return platform::executableDirectory(); }

bool holdsGame(const std::string& gameDirectory) {
    return platform::pathExists(gameDirectory + sync::kGameExecutable);
}

std::string gameFolderOfThisProgram() {
    // holdsGame appends the file name as is, so the separator must be there first.
    const std::string folder = platform::withSeparator(moduleDirectory());
    return holdsGame(folder) ? folder : std::string();
}

std::string saveFolderBelowDocuments() {
    std::string folder;
    for (const char* part : {"TecmoKoei", "NOBU14", "savedata"}) {
        folder += part;
        folder += kSeparator;
    }
    return folder;
}

std::string defaultSaveDirectory() {
    return platform::documentsDirectory() + kSeparator + saveFolderBelowDocuments();
}

bool isDefaultSaveDirectory(const std::string& folder) {
    // Otherwise the default would be the bare "/TecmoKoei/..." path, and a folder spelled so would
    // match it.
    if (platform::documentsDirectory().empty()) return false;
    return platform::sameFolder(folder, defaultSaveDirectory());
}

}  // namespace tw::startup

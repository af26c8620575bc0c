/*
 * Composes folder paths as text ending in a separator, so that file names can be appended
 * directly.
 */
#include "startup/game_folder.h"

#include "platform/platform.h"

namespace tw::startup {

using platform::kSeparator;

std::string moduleDirectory() { return platform::executableDirectory(); }

bool holdsGame(const std::string& gameDirectory) {
    // Plain concatenation: without its trailing separator, "C:\Game" would be looked up as
    // "C:\GameNOBU14.exe".
    return platform::pathExists(gameDirectory + kGameExecutableName);
}

std::string defaultSaveDirectory() {
    std::string folder = platform::documentsDirectory();
    for (const char* part : {"TecmoKoei", "NOBU14", "savedata"}) {
        folder += kSeparator;
        folder += part;
    }
    folder += kSeparator;
    return folder;
}

}  // namespace tw::startup

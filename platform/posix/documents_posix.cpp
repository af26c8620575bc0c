// The user's Documents folder and language on POSIX systems.
#include <cstdlib>

#include "platform/platform.h"

namespace tw::platform {

std::string documentsDirectory() {
    std::string folder;
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg != nullptr && *xdg != '\0') {
        folder = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        folder = home;
        if (folder.back() != kSeparator) folder += kSeparator;
        folder += "Documents";
    }
    while (folder.size() > 1 && folder.back() == kSeparator) folder.pop_back();
    return folder;
}

texts::Language userLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0')
            return texts::LanguageOfLocale(value);
    }
    return texts::Language::English;
}

}  // namespace tw::platform

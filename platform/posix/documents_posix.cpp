// The user's Documents folder on POSIX systems.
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

}  // namespace tw::platform

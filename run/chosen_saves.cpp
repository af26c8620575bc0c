#include "run/chosen_saves.h"

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "backup/manifest.h"
#include "package/text_encoding.h"
#include "platform/platform.h"
#include "run/synchronisation_run.h"

namespace tw::sync {

namespace {

// Two file names as the file system compares them.
bool sameFileName(const std::string& a, const std::string& b) {
#if defined(_WIN32)
    return backup::SameFileName(a, b);
#else
    // The ".n14" ending is found in any case, as the run finds saves.
    if (a == b) return true;
    if (!IsSaveFileName(a) || !IsSaveFileName(b) || a.size() != b.size()) return false;
    const std::size_t stem = a.size() - 4;
    return a.compare(0, stem, b, 0, stem) == 0;
#endif
}

std::string nameMeant(const std::string& given, const std::vector<std::string>& names,
                      const std::string& folder) {
    std::string name = given;
    if (platform::namesAPath(given)) {
        // A path names a save of the folder only when it lies in the folder.
        const std::filesystem::path path(std::u8string(given.begin(), given.end()));
        const std::u8string file = path.filename().u8string();
        if (folder.empty() || file.empty()) return {};
        const std::u8string parent = path.parent_path().u8string();
        if (!platform::sameFolder(std::string(parent.begin(), parent.end()), folder)) return {};
        name.assign(file.begin(), file.end());
    }
    if (std::find(names.begin(), names.end(), name) != names.end()) return name;
    std::vector<std::string> fits;
    std::copy_if(names.begin(), names.end(), std::back_inserter(fits),
                 [&](const std::string& held) { return sameFileName(held, name); });
    return fits.size() == 1 ? fits.front() : std::string();
}

}  // namespace

std::string SaveNameMeant(const std::string& given, const std::vector<std::string>& names,
                          const std::string& folder) {
    if (std::string name = nameMeant(given, names, folder); !name.empty()) return name;
    // A name as the human text shows it, escapes and all, names the same save.
    const std::string stored = package::unshownText(given);
    return stored == given ? std::string() : nameMeant(stored, names, folder);
}

SaveChoice ChooseSaves(const std::vector<std::string>& given, const std::vector<std::string>& names,
                       const std::string& folder) {
    SaveChoice choice;
    for (const std::string& each : given) {
        const std::string name = SaveNameMeant(each, names, folder);
        if (name.empty()) return {{}, each};
        choice.chosen.insert(name);
    }
    return choice;
}

std::vector<std::string> SaveNamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const platform::DirectoryEntry& entry :
         platform::findFiles(BuildSearchPattern(folder, platform::kSeparator))) {
        if (!entry.isDirectory && IsSaveFileName(entry.name)) names.push_back(entry.name);
    }
    return names;
}

}  // namespace tw::sync

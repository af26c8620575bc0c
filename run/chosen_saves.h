// Saves chosen by name, as the player types them: for a run over some saves
// of a folder and for a restore of some saves of a set. Both front ends
// choose through these, so a name means the same save everywhere.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace tw::sync {

// The file name, as the folder or set holds it, that `given` means: `given`
// itself or the file name of a path inside `folder` (for a path, only when
// `folder` is given; the folder compared by platform::sameFolder), compared
// as the file system compares names (without case on Windows; elsewhere with
// case but for the ".n14" ending). `given` may be written as the human text
// shows it (package::shownText), escapes and all. Empty when no name of
// `names` fits, or more than one does.
std::string SaveNameMeant(const std::string& given, const std::vector<std::string>& names,
                          const std::string& folder);

// The saves that the names `given` choose out of `names` (SaveNameMeant),
// or the first given name that names none of them.
struct SaveChoice {
    std::set<std::string> chosen;  // file names as `names` holds them
    std::string unknown;           // empty when every given name chose a save
};
SaveChoice ChooseSaves(const std::vector<std::string>& given, const std::vector<std::string>& names,
                       const std::string& folder);

// The file names of the saves directly in `folder`, as a run finds them
// (IsSaveFileName), in the folder's order. Throws platform::FileError when
// the folder cannot be listed.
std::vector<std::string> SaveNamesIn(const std::string& folder);

}  // namespace tw::sync

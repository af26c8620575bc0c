// Where the game and the saves are: the game folder is the folder Tarnwell
// runs from; the saves live under the user's Documents folder.
#pragma once

#include <string>

namespace tw::startup {

// The folder of the running executable, ending in the separator. Throws
// platform::FileError when the system cannot tell.
std::string moduleDirectory();

// True when anything (file or folder) named NOBU14.exe lies in `gameDirectory`
// (which ends in the separator).
bool holdsGame(const std::string& gameDirectory);

// The folder of the running executable when it holds the game, else empty:
// the game folder of a command that takes none (restore), so that the game
// started from there is watched by its folder; elsewhere the game is known by
// its name alone. Throws platform::FileError when the system cannot tell.
std::string gameFolderOfThisProgram();

// The game's save folder under the user's Documents folder, ending in the
// separator: Documents/TecmoKoei/NOBU14/savedata/. When the Documents folder
// cannot be resolved, the part below it on its own ("/TecmoKoei/...").
std::string defaultSaveDirectory();
// The part of it below the Documents folder: TecmoKoei/NOBU14/savedata/,
// with this system's separator.
std::string saveFolderBelowDocuments();

// True when `folder` is the default save folder, however it is spelled
// ("Documents/TecmoKoei/NOBU14/./savedata", a separator more or less at its
// end; on Windows also in other case). False when the Documents folder
// cannot be resolved: then there is no default folder. Both front ends ask
// this, so that a run, its advice and a restore's advice agree on when the
// save folder must be named.
bool isDefaultSaveDirectory(const std::string& folder);

}  // namespace tw::startup

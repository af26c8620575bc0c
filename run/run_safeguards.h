// What must hold before a run changes a save, and again before each save is
// replaced: the game is not running (it writes its loaded campaign back at
// its next save or on exit, which would quietly undo the synchronisation),
// and Windows lets this program write in the save folder and the backup
// folder (its ransomware protection may not).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/safeguards.h"
#include "texts/message.h"

namespace tw::sync {

// The game's own executable name: a process of that name counts as the game
// wherever it runs.
inline constexpr const char* kGameExecutable = "NOBU14.exe";

// What a file or folder is, whatever path reaches it; none when that cannot
// be told.
using IdentityOf = std::function<std::optional<platform::FileIdentity>(const std::string& path)>;

// The process among `processes` that means the game is running: one named
// NOBU14.exe, wherever it runs (its image path may be unknown), or one whose
// image lies inside `gameDirectory` or a folder below it, other than this
// program (`ownId`, or an image that is `ownImage`: our workers) and other
// copies of Tarnwell.exe or tarnwell-cli.exe. Folders are compared by what
// they are (`identityOf`), so that a junction, a symbolic link, a subst or
// mapped drive or an 8.3 name reaches the game folder as well; by name (as
// the system compares names) only where their identity cannot be told.
// With no game folder (empty), only the name tells.
std::optional<platform::RunningProcess> FindGameProcess(
    const std::vector<platform::RunningProcess>& processes, const std::string& gameDirectory,
    const std::string& ownImage, unsigned long ownId,
    const IdentityOf& identityOf = platform::fileIdentity);

// Looks at the running processes for the game of one game folder.
class GameWatch {
  public:
    // An empty `gameDirectory`: the game is looked for by its name alone.
    explicit GameWatch(const std::string& gameDirectory);
    virtual ~GameWatch() = default;
    // The game's process when it runs now. Throws platform::FileError when
    // the running processes cannot be listed: whether the game runs cannot
    // be told then, and nothing may be written.
    virtual std::optional<platform::RunningProcess> runningGame() const;

  protected:
    GameWatch() = default;  // for watches that do not list processes

  private:
    std::string gameDirectory_;
    std::string ownImage_;
    unsigned long ownId_ = 0;
    // Kept from one look to the next: what of a process cannot change while
    // it runs (its image path on Windows) is asked for once.
    mutable platform::ProcessLister processes_;
};

// Before a run: the game runs, so nothing was changed; close it first.
texts::Message GameRunningMessage(const platform::RunningProcess& game);

// How the reports name a running game: its name, process and program file.
texts::Message GameDescription(const platform::RunningProcess& game);

// Before a restore: the game runs, so nothing was changed; close it first.
texts::Message GameRunningBeforeRestoreMessage(const platform::RunningProcess& game);

// The error that stops a run at `savePath` because the game started during it.
platform::FileError GameStartedError(const std::string& savePath,
                                     const platform::RunningProcess& game);

// Before a run: the running processes could not be listed (`error`, from
// GameWatch::runningGame), so whether the game runs cannot be told; nothing
// was changed.
texts::Message GameUnknownMessage(const platform::FileError& error);

// The error that stops a run at `savePath` because the running processes
// could not be listed during it (`error`).
platform::FileError GameUnknownError(const std::string& savePath, const platform::FileError& error);

// Before a restore: the running processes could not be listed, so whether
// the game runs cannot be told; nothing was changed.
texts::Message GameUnknownBeforeRestoreMessage(const platform::FileError& error);

// The error that leaves `savePath` as it was because the running processes
// could not be listed during a restore.
platform::FileError GameUnknownDuringRestoreError(const std::string& savePath,
                                                  const platform::FileError& error);

// The error that leaves `savePath` as it was because the game started during
// a restore.
platform::FileError GameStartedDuringRestoreError(const std::string& savePath,
                                                  const platform::RunningProcess& game);

// Creates a new file under a unique name in `folder`, writes, flushes and
// renames it, then removes it: what a run does to every save. Throws
// platform::FileError when the system refuses any step.
void ProbeWriting(const std::string& folder);

// ProbeWriting in each of `folders` in turn: empty when every one takes a
// new file, otherwise the WriteRefusedMessage of the first that does not.
texts::Message WriteCheckMessage(const std::vector<std::string>& folders);

// WriteRefusedMessage for a folder that refused `error` to this program,
// looked at as the write check does.
texts::Message WriteRefusedMessage(const std::string& folder, const platform::FileError& error);

// How a folder refused the write check.
struct WriteRefusal {
    bool refused = false;  // an error of platform::isWriteRefusal, not (say) a full disk
    bool windows = false;  // on Windows, where the ransomware protection may be the cause
    std::string program;   // the full path of the running program
    std::optional<bool> protectionOn;  // what the registry says, when it says anything
};

// The one message for a folder that failed the write check: where and why;
// for a refusal on Windows where the ransomware protection is on or may be
// on, that it may block this program, how to allow it in the Windows
// Security app, and the full path of the program to allow; where the
// registry says it is off, that the folder's permissions keep this program
// out, and what to do about them.
texts::Message WriteRefusedMessage(const std::string& folder, const platform::FileError& error,
                                   const WriteRefusal& how);

}  // namespace tw::sync

// What must hold before a run changes a save, and again before each save is
// replaced: the game is not running (it writes its loaded campaign back at
// its next save or on exit, which would quietly undo the synchronisation),
// and Windows lets this program write in the save folder and the backup
// folder (its ransomware protection may not).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/safeguards.h"

namespace tw::sync {

// The game's own executable name: a process of that name whose image path
// cannot be read counts as the game.
inline constexpr const char* kGameExecutable = "NOBU14.exe";

// The process among `processes` that means the game is running: one whose
// image lies inside `gameDirectory`, other than this program (`ownId`, an
// image equal to `ownImage`), its workers (children of `ownId`) and other
// copies of Tarnwell.exe or tarnwell-cli.exe; or one named NOBU14.exe whose
// image path is unknown. With no game folder (empty), any process named
// NOBU14.exe. Paths compare as the system
// does (Windows: either separator, any case).
std::optional<platform::RunningProcess> FindGameProcess(
    const std::vector<platform::RunningProcess>& processes, const std::string& gameDirectory,
    const std::string& ownImage, unsigned long ownId);

// Looks at the running processes for the game of one game folder.
class GameWatch {
  public:
    // An empty `gameDirectory`: the game is looked for by its name alone.
    explicit GameWatch(const std::string& gameDirectory);
    virtual ~GameWatch() = default;
    // The game's process when it runs now.
    virtual std::optional<platform::RunningProcess> runningGame() const;

  protected:
    GameWatch() = default;  // for watches that do not list processes

  private:
    std::string gameDirectory_;
    std::string ownImage_;
    unsigned long ownId_ = 0;
};

// Before a run: the game runs, so nothing was changed; close it first.
std::string GameRunningMessage(const platform::RunningProcess& game);

// The error that stops a run at `savePath` because the game started during it.
platform::FileError GameStartedError(const std::string& savePath,
                                     const platform::RunningProcess& game);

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
std::string WriteCheckMessage(const std::vector<std::string>& folders);

// WriteRefusedMessage for a folder that refused `error` to this program,
// looked at as the write check does.
std::string WriteRefusedMessage(const std::string& folder, const platform::FileError& error);

// How a folder refused the write check.
struct WriteRefusal {
    bool refused = false;  // an error of platform::isWriteRefusal, not (say) a full disk
    bool windows = false;  // on Windows, where the ransomware protection may be the cause
    std::string program;   // the full path of the running program
    std::optional<bool> protectionOn;  // what the registry says, when it says anything
};

// The one message for a folder that failed the write check: where and why;
// for a refusal on Windows, that the ransomware protection may block this
// program, how to allow it in the Windows Security app, and the full path of
// the program to allow.
std::string WriteRefusedMessage(const std::string& folder, const platform::FileError& error,
                                const WriteRefusal& how);

}  // namespace tw::sync

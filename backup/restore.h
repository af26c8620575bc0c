// Listing the backup sets of a save folder and putting a set's copies back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "backup/manifest.h"
#include "texts/message.h"

namespace tw::backup {

struct BackupSetInfo {
    std::string name;     // the set folder's name, "20261214-113005Z"
    std::string path;     // its full path
    std::string created;  // from the manifest, ISO 8601 UTC; empty when unreadable
    std::size_t saves = 0;
    uint64_t bytes = 0;               // the backed-up bytes of all its saves
    texts::Message problem;           // why its manifest cannot be read; empty when it can
    SetMaker madeBy = SetMaker::Run;  // a run, or a restore keeping what it overwrote
    std::string restoredFrom;         // for a restore's set: the set that restore put back
};

// The sets below the save folder, newest first by the time in their names.
// Empty when there is none. A set being deleted or being made is no longer
// listed, nor is a folder that is no set (ListNotSets). Throws
// platform::FileError when the backup folder is there but cannot be listed.
std::vector<BackupSetInfo> ListBackupSets(const std::string& saveDirectory);

// A folder in the backup folder that is no set: a link or junction, or a
// folder whose name is not one Tarnwell gives a set (IsSetName). Nothing in
// it is read; it is never listed, restored or chosen as a set.
struct NotASet {
    std::string name;
    std::string path;
    bool isLink = false;
};

// The folders below the save folder's backup folder that are no sets, by
// name. (Sets being deleted are not among them.)
std::vector<NotASet> ListNotSets(const std::string& saveDirectory);

// The newest set a run made that names at least one save: what "undo the
// last run" restores. Sets that restores made are passed over, so that a
// second restore does not undo the first. A set whose manifest cannot be
// read, newer than that one, is given instead (its `problem` says why): who
// made it cannot be told, and an older set must never be put back in its
// place unasked. Throws what ListBackupSets throws.
std::optional<BackupSetInfo> NewestBackupSet(const std::string& saveDirectory);
// The same choice among listed sets (newest first): the index of that set,
// or none. The backup manager preselects it.
std::optional<std::size_t> NewestRunSet(const std::vector<BackupSetInfo>& sets);

enum class RestoreStatus {
    Restored,         // the copy was put back (or would be, in a dry run)
    AlreadyRestored,  // the save already holds exactly the backed-up bytes
    ChangedSince,     // the save was saved over after the run: left alone
    DamagedCopy,      // the copy does not match its manifest: not used
    Failed,           // a file error; the save is as it was
};

const char* toString(RestoreStatus status);  // "restored", "already-restored", ...

struct RestoredSave {
    std::string savePath;
    std::string copyPath;
    RestoreStatus status = RestoreStatus::Failed;
    texts::Message reason;  // why a save was left alone, or a note on a restored one
    // Left alone only because it holds play saved after the run and the
    // restore was not forced: a forced restore of it would put it back
    // (keeping the newer play in a set first).
    bool forceable = false;
    // The copy of the bytes this restore overwrote, in the set it made
    // (RestoreReport::keptIn); empty when it overwrote nothing or a set
    // already held those bytes.
    std::string keptCopy;
    // Restored, but the system could not confirm the restored save is on
    // disk (its folder could not be flushed): the message says so.
    bool writeUnconfirmed = false;
};

struct RestoreReport {
    std::string setPath;
    // The set this restore made of the saves it overwrote whose bytes no set
    // held yet; restoring it undoes the restore. Empty when it made none.
    std::string keptIn;
    bool chosenOnly = false;  // only the saves a player chose out of the set
    std::vector<RestoredSave> saves;
    // Every save restored (and confirmed on disk) or already as backed up.
    bool complete() const;
    std::size_t count(RestoreStatus status) const;
};

struct RestoreOptions {
    bool force = false;   // also overwrite saves changed since the run
    bool dryRun = false;  // check everything, write nothing
    // Called with a save's path between its check and its replace, or the
    // write of its status when it is already as backed up (the tests save
    // over it there; the product looks for the game there). A
    // platform::FileError it throws leaves that save as it was, reported
    // failed with the error.
    std::function<void(const std::string& savePath)> beforeReplace;
};

// Puts back every save of the set at `setPath` into `saveDirectory`. Each
// copy is checked against its manifest hash first; before a save is
// overwritten, its current bytes go into a new set that the restore makes
// (unless an intact copy in some set of the folder holds exactly those
// bytes), so every restore can be undone: a save whose bytes cannot be kept
// so is not overwritten, and is reported failed; a save whose bytes are
// neither the run's nor the backed-up ones is left alone unless forced, since
// the player has saved over it since; so is one saved again while the
// restore runs (checked just before its replace). A save that no longer
// exists is restored. The copy goes back atomically with its attributes and
// time stamps; ones that cannot be set after the bytes are back leave the
// save Restored with a note in its message. Throws ManifestError
// (manifest.h) or platform::FileError when the manifest cannot be read.
RestoreReport RestoreBackupSet(const std::string& saveDirectory, const std::string& setPath,
                               const RestoreOptions& options);

// The file names of the saves a player chose to restore out of a set.
using ChosenSaves = std::set<std::string>;

// RestoreBackupSet over only the saves of the set whose file names are in
// `chosen`, with the same checks and rules; the set's other saves are not
// read, and the report names only the chosen ones. A chosen name the set
// does not hold is passed over (callers check the names first, with
// SavesNotInSet).
RestoreReport RestoreChosenSaves(const std::string& saveDirectory, const std::string& setPath,
                                 const ChosenSaves& chosen, const RestoreOptions& options);

// The names of `chosen` that the set at `setPath` does not hold, in order.
// Throws what reading the manifest throws.
std::vector<std::string> SavesNotInSet(const std::string& setPath, const ChosenSaves& chosen);

// Adds `advice` (what the player can do to restore it anyway) to the reason
// of each save of `report` that is `forceable`. Each front end has its own
// words: the command line's command, the window's steps in the manager.
void AddForceAdvice(RestoreReport& report,
                    const std::function<texts::Message(const RestoredSave&)>& advice);

// The backup manager's steps for a save left alone in `report`: the set and
// the save to select, the button, and the second question that names the
// newer play being kept.
texts::Message ManagerForceAdvice(const RestoreReport& report, const RestoredSave& save);

// A set's creation time ("2026-12-14T11:30:05Z") as the player's local time,
// "2026-12-14 19:30:05", with its zone when asked ("2026-12-14 19:30:05
// UTC+08:00"); the text unchanged when it is not such a time.
std::string LocalTimeText(const std::string& isoUtc, bool withZone = false);

// A short report for the player: how many saves the set holds and how many
// were (or can be) restored, then each save's message and, after a restore,
// the note about cloud clients. RestoreSummaryHead is its first line.
texts::Message RestoreSummaryHead(const RestoreReport& report, bool dryRun);
texts::Message RestoreSummaryText(const RestoreReport& report, bool dryRun);

}  // namespace tw::backup

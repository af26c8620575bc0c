// Looking after the backup sets a player keeps: whether a set's copies still
// match its manifest, what restoring each of its saves would do, and deleting
// a set the player no longer wants.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "backup/manifest.h"

namespace tw::backup {

// Reads the manifest of the set at `setPath`. Throws platform::FileError or
// ManifestError.
Manifest ReadManifest(const std::string& setPath);

// One copy against its manifest entry.
enum class CopyState {
    Intact,      // there, with the size and hash the manifest records
    Damaged,     // missing, or its bytes differ from the manifest
    Unreadable,  // there, but cannot be read right now (locked, a cloud file offline)
};

struct CopyCheck {
    CopyState state = CopyState::Damaged;
    texts::Message reason;  // why it cannot be read, or what is wrong with it; empty when intact
};

// Reads the copy at `copyPath` whole and compares it with `entry`. Never
// throws for what it finds.
CopyCheck CheckCopy(const std::string& copyPath, const ManifestEntry& entry);

enum class SetIntegrity {
    Complete,            // every copy the manifest names is there with its size and hash
    DamagedCopies,       // at least one copy is missing or not what was backed up
    UnreadableCopies,    // none damaged, but at least one cannot be read right now
    ManifestUnreadable,  // the manifest is missing or not a manifest of ours
};

const char* toString(SetIntegrity integrity);  // "complete", "damaged-copies", ...

struct SetCheck {
    SetIntegrity integrity = SetIntegrity::ManifestUnreadable;
    std::size_t damaged = 0;     // copies missing or not what was backed up
    std::size_t unreadable = 0;  // copies that cannot be read right now
    // Why the manifest cannot be read, or why the first unreadable copy
    // cannot be (the system's words); empty otherwise.
    texts::Message problem;
    bool stopped = false;  // the check was stopped before it had read every copy
};

// What restoring one save of a set would do now, by the restore's own rules.
enum class RestoreOutlook {
    Restorable,         // the copy checks out and the save is the run's or is gone
    AlreadyAsBackedUp,  // the save already holds the backed-up bytes
    ChangedSince,       // saved over after the run: left alone unless forced
    DamagedCopy,        // the copy is missing or differs from the manifest: never used
    Unreadable,         // the copy or the save cannot be read right now
};

const char* toString(RestoreOutlook outlook);  // "restorable", "already-restored", ...

// The player's words: 可以恢复 / 已是备份中的版本 / 同步后又保存过 / 副本损坏 /
// 暂时无法读取.
texts::Message OutlookMessage(RestoreOutlook outlook);

struct SaveOutlook {
    std::string file;  // the save's file name in the save folder
    std::string copy;  // the copy's file name in the set
    RestoreOutlook outlook = RestoreOutlook::Unreadable;
    texts::Message reason;  // for a damaged or unreadable one: why; empty otherwise
};

struct SetInspection {
    SetCheck check;
    std::vector<SaveOutlook> saves;  // in the manifest's order
};

// Checks every copy of the set at `setPath` against its manifest. Reads
// every copy whole; never throws for what it finds. With `stop`, stops
// before the next copy once it is set (the result says so).
SetCheck CheckBackupSet(const std::string& setPath, const std::atomic<bool>* stop = nullptr);

// CheckBackupSet, and for each save of the set what restoring it into
// `saveDirectory` would do (the save's current bytes read as well). Never
// throws for what it finds.
SetInspection InspectBackupSet(const std::string& saveDirectory, const std::string& setPath,
                               const std::atomic<bool>* stop = nullptr);

// The player's word for a check: 完整 / 有副本损坏 / 暂时无法读取（reason） /
// 清单无法读取.
texts::Message IntegrityMessage(const SetCheck& check);

struct DeletedSet {
    std::size_t copiesRemoved = 0;  // copies the manifest named that were there
    bool folderRemoved = false;     // false when the folder holds files of its own
    // The files of the set that could not be removed, by their names in the
    // set, the manifest last; empty when every one went. They stay in the
    // folder aside (`stayedIn`), whose manifest then names only the copies
    // still there, and the next run, restore or deletion in the save folder
    // tries again.
    std::vector<std::string> stayed;
    std::string stayedIn;
    // Every file went, but the folder could not go yet (Windows keeps a
    // removed file that another program holds open until it is closed): it
    // stays aside, out of every listing, for the next sweep.
    bool finishedLater = false;
};

// Deletes the set at `setPath`: the set folder is first renamed aside (its
// name and kDeletingSuffix), so it leaves the listing at once and whole;
// then go the copies its manifest names (read-only ones included), the
// manifest once every copy is gone, and the folder once it is empty. Nothing
// else is touched: a file the manifest does not name stays, and the folder
// holding it gets its name back. Throws ManifestError or platform::FileError
// when the manifest cannot be read or the folder cannot be renamed (the
// backup folder refuses writing, a file in it held open past the rename's
// retries): nothing is deleted then. Once the set is aside, nothing throws:
// what could not be removed is named in `stayed`, a file whose status
// cannot be read counts as still there, and the manifest then names just
// the copies that stayed, so it never names one that is gone.
DeletedSet DeleteBackupSet(const std::string& setPath);

// Finishes the deletion of a set renamed aside at `asidePath` (a deletion
// cut short, or one that left files): as DeleteBackupSet from its copies
// on. What cannot be removed now stays aside for a later call, and is
// returned.
DeletedSet FinishDeletingSet(const std::string& asidePath);

// A set being deleted that still holds files: its folder aside and the
// names of what it holds.
struct SetBeingDeleted {
    std::string path;
    std::vector<std::string> files;
};

// The sets of `saveDirectory` whose deletion is not finished, for the
// listing to show, by path. Throws platform::FileError when the backup
// folder or one of them cannot be listed.
std::vector<SetBeingDeleted> SetsBeingDeleted(const std::string& saveDirectory);

// Why a name or path given for a set names none of the save folder's sets.
enum class SetNotNamed {
    None,           // it names a set
    NoSuchSet,      // no set of that name, nor a folder at that path
    InOtherFolder,  // a folder, but not one of the save folder's backup folder
    Link,           // a link or junction in the backup folder, never followed
    NotASet,        // a folder of the backup folder whose name Tarnwell gives no set
};

struct NamedSet {
    std::string path;  // the set's folder; empty when `given` names none
    SetNotNamed why = SetNotNamed::None;
};

// The set of `saveDirectory` that `given` names: by its name in the save
// folder's backup folder, or by a path whose folder is that backup folder
// (whatever path reaches it: compared by what the folders are). None for a
// set of another save folder, whose saves are not the ones a command on
// `saveDirectory` locks and writes; nor for a link or junction, a set being
// deleted, or a folder whose name Tarnwell does not give a set. Both front
// ends choose a set by name through this.
NamedSet FindNamedSet(const std::string& saveDirectory, const std::string& given);

}  // namespace tw::backup

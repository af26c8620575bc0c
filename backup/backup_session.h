// Backup sets: before a run replaces a save, the save's exact bytes, with its
// attributes and time stamps, are copied into a new set folder for the run
// inside one backup folder directly below the save folder. The set's manifest
// names every copy with the size and SHA-256 of the old bytes and of the
// bytes the run wrote, so a restore can check both.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backup/manifest.h"
#include "platform/platform.h"

namespace tw::backup {

// The folder below the save folder that holds the sets. A folder, so the
// run's "*.n14" search never takes anything from it.
inline constexpr const char* kBackupFolderName = "Tarnwell-backups";

// Throws platform::FileError (operation "open folder", with a text that says
// so) when `path` is a link or junction: backups and the folder lock are
// never read or written through one, whose other end may be anywhere.
void RefuseLink(const std::string& path);
// Added to a save's name for its copy in a set. Sets made before copies had
// it name their copies like the saves; the manifest says which.
inline constexpr const char* kCopySuffix = ".bak";

// The most bytes a save, a scenario file or a backup copy may hold to be
// read at all: a block twice the largest decoded length a block may announce
// (no codec gives a save a block that expands its data more than that) and
// room for the bytes around it. A larger file is refused before anything is
// allocated for it.
inline constexpr uint64_t kLargestSaveFile = (uint64_t{257} << 20);

// A moment in seconds since 1970 as "2026-12-14T11:30:05Z", as manifests
// record it.
std::string IsoUtcText(int64_t seconds);
// The set's manifest file.
inline constexpr const char* kManifestName = "manifest.json";
// A set being deleted is first renamed to its name with this ending: it
// leaves the listing at once and whole, and a deletion cut short never
// leaves a part of a set that lists as damaged.
inline constexpr const char* kDeletingSuffix = ".deleting";
// True for a folder name of a set being deleted.
bool IsSetBeingDeleted(std::string_view folderName);
// A set is made under its name with this ending, and takes its name only
// once its first copy and the manifest naming it are written: a set folder
// never lacks its manifest, and what a command cut short leaves under this
// name is never listed, but finished or removed by the next command.
inline constexpr const char* kMakingSuffix = ".making";
// True for a folder name of a set being made.
bool IsSetBeingMade(std::string_view folderName);
// True for a folder name Tarnwell gives a set: the UTC time it was made,
// "20261214-113005Z" (a real date and time), and for a later set of the same
// second "-01" to "-99" after it. Only folders of such names are sets; any
// other folder in the backup folder is none, whatever it holds.
bool IsSetName(std::string_view folderName);
// True when the set named `a` was made after the one named `b`, by the time
// in their names and then their numbers within the second; both IsSetName.
bool IsNewerSetName(std::string_view a, std::string_view b);

// One save about to be replaced.
struct SaveToKeep {
    std::string savePath;                                // full path of the save
    std::span<const uint8_t> oldBytes;                   // the save as the run read it
    platform::FileStatus status;                         // the save's status as the run found it
    std::span<const std::span<const uint8_t>> newParts;  // what the run will write
    std::string scenarioPath;  // the scenario file the new texts came from
    // SHA-256 of oldBytes and of newParts where they were already made
    // (by the codec worker that held the bytes); hashed here otherwise. The
    // copy read back must match the old bytes' digest either way.
    std::optional<platform::Sha256Digest> oldDigest;
    std::optional<platform::Sha256Digest> writtenDigest;
};

// A copy of one save's old bytes written into a set and checked, with the
// save's attributes and time stamps, that the set's manifest does not name
// yet: what BackupSession::copy makes and BackupSession::name records.
// Dropped unnamed (its save is not replaced after all: the run stopped, the
// save changed), it is removed from the set, so that no set keeps a copy
// its manifest does not name.
class CopyInSet {
  public:
    CopyInSet() = default;
    CopyInSet(std::string path, ManifestEntry entry)
        : path_(std::move(path)), entry_(std::move(entry)) {}
    CopyInSet(CopyInSet&& other) noexcept;
    CopyInSet& operator=(CopyInSet&& other) noexcept;
    CopyInSet(const CopyInSet&) = delete;
    CopyInSet& operator=(const CopyInSet&) = delete;
    ~CopyInSet() { discard(); }

    // The copy's full path; empty once named or removed.
    const std::string& path() const { return path_; }
    // Removes the copy now (best effort: a copy no manifest names is never
    // restored, and the next command's sweep takes what is left).
    void discard() noexcept;

  private:
    friend class BackupSession;
    std::string path_;
    ManifestEntry entry_;
};

// What making a copy on another thread gave: the copy, or what the making
// threw, thrown again where the copy is taken.
struct CopyOutcome {
    CopyInSet made;
    std::exception_ptr failure;

    // The copy; throws what making it threw.
    CopyInSet take();
};

// Removes the temporary files that an interrupted copy or manifest write (a
// killed run, a power loss) left in the sets of `saveDirectory`, what a
// deletion cut short left of a set, and a set being made that a command cut
// short (given its name when its manifest names a copy, removed when it
// holds nothing but Tarnwell's own files otherwise), and the copies in a
// set that its manifest does not name (made for a save that was then not
// replaced). The next run of that save folder (its session), every restore
// and every deletion call it; the sets' listings come from their manifests
// and pass over sets being deleted, so nothing of that is ever taken for a
// copy in the meantime.
void RemoveAbandonedTemporaryFiles(const std::string& saveDirectory);

// The backup set of one run. The set folder is made when the first save is
// kept, so a run that rewrites nothing leaves no set; a set that in the end
// names no copy (its first copy failed) is removed when the session ends.
class BackupSession {
  public:
    // `saveDirectory`: the save folder as the run searched it (ending in a
    // separator or not). A restore's session says so, with the name of the
    // set it puts back, and its manifest records that.
    explicit BackupSession(std::string saveDirectory, SetMaker madeBy = SetMaker::Run,
                           std::string restoredFrom = {});
    ~BackupSession();
    BackupSession(const BackupSession&) = delete;
    BackupSession& operator=(const BackupSession&) = delete;

    // Copies the save's old bytes into the set durably (temporary file, flush,
    // rename), gives the copy the save's attributes and time stamps, reads it
    // back to check it, and records it in the manifest, which is written
    // durably before this returns. Returns the copy's full path. Throws
    // platform::FileError when the set, the copy or the manifest cannot be
    // made; the save must then not be replaced.
    std::string keep(const SaveToKeep& save);

    // keep in its two parts, for a run that copies the next save while it
    // commits the one before. copy writes the copy into the set, reads it
    // back and checks it, and gives it the save's attributes and time stamps;
    // name records it in the manifest, written durably, and returns its full
    // path. Both throw platform::FileError as keep does, leaving no copy
    // behind; a save whose copy failed must not be replaced.
    //
    // copy may run on one other thread while this session's own thread names
    // and withdraws other copies, but only once the set has its name
    // (takesCopiesAhead): it reads nothing of the session but the set
    // folder, which no longer changes then. The first copy (which makes the
    // set and gives it its name) is kept by keep. Everything else stays on
    // the session's own thread.
    bool takesCopiesAhead() const { return !folder_.empty() && folder_ == named_; }
    CopyInSet copy(const SaveToKeep& save) const;
    std::string name(CopyInSet copy);

    // Takes back the copy of `savePath` that keep made, once the save was not
    // replaced after all (it changed before the rename): the manifest no
    // longer names it, so the set never claims a rewrite that did not
    // happen, and the copy is removed. A set left naming nothing is removed
    // when the session ends. Throws platform::FileError when the manifest
    // cannot be written again.
    void withdraw(const std::string& savePath);

    // The set folder; empty until a save was kept and named in the manifest
    // (a set whose first copy failed holds nothing to restore).
    const std::string& setPath() const { return setPath_; }

  private:
    std::string saveDirectory_;
    std::string folder_;   // the set folder, once made (under kMakingSuffix until it names a save)
    std::string named_;    // the name the set takes once its manifest names a save
    std::string setPath_;  // folder_ once the manifest names a save
    // The backup folder and the set folder, held open from when the set is
    // made until the session ends: every copy and manifest is written into
    // that very folder, and the set takes its name in that backup folder.
    std::unique_ptr<platform::HeldFolder> root_;
    std::unique_ptr<platform::HeldFolder> set_;
    Manifest manifest_;
    // The writes into the set folder (a copy, the manifest), one at a time,
    // whichever thread makes them: each first sweeps the folder's abandoned
    // temporary files, which the other's temporary file looks like between
    // its flush and its rename.
    mutable std::mutex folderWrites_;

    platform::Replacement writeManifest();
    void makeSet();
};

}  // namespace tw::backup

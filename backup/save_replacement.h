// Replacing one save while keeping its old bytes: the step a run and a
// restore share once they have decided what a save becomes. In order: a
// look that the save is still the one compared, its old bytes copied into a
// backup set, its read-only mark cleared, the new file written and renamed
// over it with the last look right before the rename, and the copy taken
// back out of the set whenever the save is left as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "backup/backup_session.h"
#include "platform/platform.h"
#include "texts/message.h"

namespace tw::backup {

// True when the save at `path` is still as its caller compared it: the same
// file as read (`status`, `bytes`), or, with no status, still no file.
// Throws platform::FileError when that cannot be told.
bool StillAsCompared(const std::string& path, const std::optional<platform::FileStatus>& status,
                     std::span<const uint8_t> bytes);

// Clears the read-only mark of the save at `path`, found with `status` and
// read as `bytes`, when it has one and is still that file (a save written
// since keeps its new status: the old one would give new play an old time).
// Its other attributes and its time stamps stay. True when it cleared the
// mark. Throws platform::FileError.
bool ClearReadOnly(const std::string& path, const platform::FileStatus& status,
                   std::span<const uint8_t> bytes);

// One save to replace.
struct SaveToReplace {
    // The save as compared (path, old bytes, status), what replaces it, and
    // what its copy's manifest entry records.
    SaveToKeep save;
    // False when there was no save to compare (a restore of one that is
    // gone): the looks then want none still, and nothing is kept.
    bool found = true;
    // The status the new file is written with, but for its read-only mark:
    // it is written writable.
    platform::FileStatus newStatus;
    // The set that keeps the old bytes; none when no copy is to be made (no
    // backups, or a set holds those bytes already).
    BackupSession* keepIn = nullptr;
    // The copy of the old bytes made ahead in `keepIn` (BackupSession::copy,
    // while the save before was committed), or what stopped it; none: the
    // copy is made here. The replacement names it, or removes it when the
    // save is left as it was.
    CopyOutcome* copiedAhead = nullptr;
    // A save left as it was gets its read-only mark back (a restore leaves
    // nothing changed; a run leaves the mark cleared, as it does for every
    // save it handles).
    bool readOnlyBack = false;
};

enum class ReplaceOutcome {
    Replaced,  // the save holds the new bytes
    Changed,   // it was saved again since it was compared: left as it is
    NotKept,   // its old bytes could not be copied into the set: left as it was
};

struct SaveReplaced {
    ReplaceOutcome outcome = ReplaceOutcome::Changed;
    // Replaced: the copy of the old bytes in the set; empty when none was
    // asked for. It stays named in the set once the save is replaced,
    // whatever else went wrong.
    std::string keptCopy;
    bool readOnlyCleared = false;
    // Replaced, but the system could not confirm the new save is on disk.
    std::optional<platform::FileError> unconfirmed;
    // NotKept: why the copy could not be made.
    std::optional<platform::FileError> notKept;
    // Changed: the copy could not be taken back out of the set (which then
    // names a copy of exactly the bytes the save still holds); empty otherwise.
    texts::Message withdrawalNote;
};

// Replaces `replace.save.savePath` with its new parts, keeping the old bytes
// in `replace.keepIn` first. Throws platform::FileError when the replacement
// fails: the copy is taken back when the save is known to be left as it was
// (a withdrawal that fails adds its note to the error), and stays when that
// cannot be told, so a copy is never lost for a rewrite that did happen.
SaveReplaced ReplaceKeepingOldBytes(const SaveToReplace& replace);

}  // namespace tw::backup

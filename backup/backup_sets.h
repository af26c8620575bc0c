// Looking after the backup sets a player keeps: whether a set's copies still
// match its manifest, and deleting a set the player no longer wants.
#pragma once

#include <cstddef>
#include <string>

#include "backup/manifest.h"

namespace tw::backup {

// Reads the manifest of the set at `setPath`. Throws platform::FileError or
// ManifestError.
Manifest ReadManifest(const std::string& setPath);

enum class SetIntegrity {
    Complete,            // every copy the manifest names is there with its size and hash
    DamagedCopies,       // at least one copy is missing, unreadable or not what was backed up
    ManifestUnreadable,  // the manifest is missing or not a manifest of ours
};

struct SetCheck {
    SetIntegrity integrity = SetIntegrity::ManifestUnreadable;
    std::size_t damaged = 0;  // copies that do not check out
    std::string problem;      // why the manifest cannot be read, in Chinese; empty when it can
    texts::Message problemText;  // `problem` in either language
};

// Checks every copy of the set at `setPath` against its manifest. Reads
// every copy whole; never throws for what it finds.
SetCheck CheckBackupSet(const std::string& setPath);

// The player's word for a check: 完整 / 有副本损坏 / 清单无法读取.
std::string IntegrityText(const SetCheck& check);

struct DeletedSet {
    std::size_t copiesRemoved = 0;  // copies the manifest named that were there
    bool folderRemoved = false;     // false when the folder holds files of its own
};

// Deletes the set at `setPath`: the copies its manifest names (read-only ones
// included), then the manifest, then the set folder if it is then empty.
// Nothing else is touched: a file the manifest does not name stays, and so
// does the folder holding it. Throws ManifestError or platform::FileError
// when the manifest cannot be read (nothing is deleted then), and
// platform::FileError when a file cannot be removed (the manifest then still
// names the copies not yet removed).
DeletedSet DeleteBackupSet(const std::string& setPath);

}  // namespace tw::backup

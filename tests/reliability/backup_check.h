// What the backup sets below a save folder hold, checked file by file against
// their manifests: the reliability tests' view of the backups a run left.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "backup/manifest.h"
#include "backup/sha256.h"
#include "cli_process.h"

namespace tw::reliability {

struct BackupSets {
    std::size_t sets = 0;
    // Save name -> the SHA-256 of each backed-up version whose copy is intact.
    std::map<std::string, std::set<std::string>> intact;
    // Sets whose manifest cannot be read, copies that do not match it.
    std::vector<std::string> problems;
    // Copies (".bak") in a set that its manifest does not name, or in a set
    // without a manifest: made for a save that was not replaced. Only a
    // command cut short may leave them; the next command removes them.
    std::vector<std::string> unnamed;

    // An intact copy of exactly these bytes of the save is kept in some set.
    bool holds(const std::string& save, const Bytes& bytes) const {
        const auto found = intact.find(save);
        return found != intact.end() && found->second.count(backup::sha256Hex(bytes)) > 0;
    }
};

// A set folder without a manifest is a run stopped before its first copy was
// recorded; every set with one must match it.
inline BackupSets checkBackupSets(const fs::path& saves) {
    BackupSets result;
    const fs::path root = saves / kBackupFolder;
    if (!fs::exists(root)) return result;
    for (const auto& set : fs::directory_iterator(root)) {
        // A file here is a write check's temporary file cut short by a kill.
        if (!set.is_directory()) continue;
        // A set a deletion took aside is no set any more (nothing lists or
        // restores it) and may name copies already removed; the next command
        // finishes it, which the deletion's own checks look for.
        if (set.path().filename().string().ends_with(".deleting")) continue;
        ++result.sets;
        const fs::path manifestPath = set.path() / "manifest.json";
        backup::Manifest manifest;
        const auto addUnnamed = [&] {
            for (const auto& file : fs::directory_iterator(set.path())) {
                const std::string name = file.path().filename().string();
                const bool named =
                    std::any_of(manifest.saves.begin(), manifest.saves.end(),
                                [&](const backup::ManifestEntry& e) { return e.copy == name; });
                if (name.ends_with(".bak") && !named)
                    result.unnamed.push_back(file.path().string());
            }
        };
        if (!fs::exists(manifestPath)) {
            addUnnamed();
            continue;
        }
        try {
            manifest = backup::ManifestFromJson(readText(manifestPath));
        } catch (const backup::ManifestError& error) {
            result.problems.push_back(manifestPath.string() + ": " + error.what());
            continue;
        }
        for (const backup::ManifestEntry& e : manifest.saves) {
            const fs::path copy = set.path() / e.copy;
            const Bytes bytes = fs::exists(copy) ? readFile(copy) : Bytes{};
            if (!fs::exists(copy) || bytes.size() != e.size ||
                backup::sha256Hex(bytes) != e.sha256) {
                result.problems.push_back(copy.string() + " does not match its manifest");
                continue;
            }
            result.intact[e.file].insert(e.sha256);
        }
        addUnnamed();
    }
    return result;
}

}  // namespace tw::reliability

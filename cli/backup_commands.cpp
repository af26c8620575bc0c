// `tarnwell-cli restore` and `tarnwell-cli backups` (listing the sets or
// deleting one): they need neither the game folder nor the codec, so no
// start-up runs for them.
#include <algorithm>
#include <cstdio>
#include <optional>

#include "backup/backup_session.h"
#include "backup/backup_sets.h"
#include "backup/manifest.h"
#include "backup/restore.h"
#include "cli/console.h"
#include "cli/json_report.h"
#include "cli/sync_command.h"
#include "platform/platform.h"
#include "run/backup_safeguards.h"
#include "run/run_safeguards.h"

namespace tw::cli {

namespace {

std::string backupFolder(const std::string& saveDirectory) {
    return platform::withSeparator(saveDirectory) + backup::kBackupFolderName;
}

bool namesAFolderPath(const std::string& text) {
    return text.find('/') != std::string::npos ||
           text.find(platform::kSeparator) != std::string::npos;
}

// The set that --from names: a set folder's name in the backup folder, or the
// path of a set folder. Empty when neither is a folder.
std::string setFolderOf(const std::string& saveDirectory, const std::string& from) {
    if (!namesAFolderPath(from)) {
        std::string inBackups = backupFolder(saveDirectory) + platform::kSeparator + from;
        if (platform::isDirectory(inBackups)) return inBackups;
    }
    std::string path = from;
    while (path.size() > 1 && (path.back() == '/' || path.back() == platform::kSeparator))
        path.pop_back();
    return platform::isDirectory(path) ? path : std::string();
}

// setFolderOf, saying so when `name` names no set.
std::string namedSetFolder(const std::string& saveDirectory, const std::string& name) {
    std::string setPath = setFolderOf(saveDirectory, name);
    if (setPath.empty())
        Complain("no backup set " + name + " in " + backupFolder(saveDirectory) +
                 ", nor a folder of that path");
    return setPath;
}

// Runs `use` on the backup set at `setPath`. When the set cannot be read or
// changed, or is not one of ours, says why and gives `exitCode`; otherwise
// gives nothing.
template <typename Use>
std::optional<int> onBackupSet(const std::string& setPath, const char* doing, int exitCode,
                               Use&& use) {
    try {
        use();
        return std::nullopt;
    } catch (const platform::FileError& error) {
        Complain(std::string("cannot ") + doing + " the backup set " + setPath + ": " +
                 platform::chineseText(error));
    } catch (const backup::ManifestError& error) {
        Complain("not a backup set of ours: " + setPath + " (" + error.what() + ")");
    }
    return exitCode;
}

// How many saves the set at `setPath` holds; throws what reading its
// manifest throws.
std::size_t savesInSet(const std::string& setPath) {
    return backup::ReadManifest(setPath).saves.size();
}

std::string restoreLine(const backup::RestoredSave& save, bool dryRun) {
    std::string text = save.savePath + ": ";
    switch (save.status) {
        case backup::RestoreStatus::Restored:
            text += dryRun ? "would be restored" : "restored";
            break;
        case backup::RestoreStatus::AlreadyRestored:
            text += "already as backed up";
            break;
        default:
            text += std::string("left alone (") + backup::toString(save.status) + ")";
            break;
    }
    if (!save.message.empty()) text += " - " + save.message;
    return text + "\n";
}

// The exit code of a restore or deletion the safeguards refused, after
// telling why.
int refused(sync::GuardedOutcome outcome, const std::string& message) {
    Err(message + "\n");
    return outcome == sync::GuardedOutcome::FolderBusy ? kExitFolderBusy : kExitUsage;
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace

int RunRestoreCommand(const CommandLine& line) {
    const std::string saveDirectory = SaveFolder(line);
    if (saveDirectory.empty()) return kExitUsage;

    std::string setPath;
    std::size_t saves = 0;
    if (line.from) {
        setPath = namedSetFolder(saveDirectory, *line.from);
        if (setPath.empty()) return kExitUsage;
    } else {
        std::optional<backup::BackupSetInfo> newest;
        if (const auto failed = onBackupSet(backupFolder(saveDirectory), "read", kExitUsage, [&] {
                newest = backup::NewestBackupSet(saveDirectory);
            }))
            return *failed;
        if (!newest) {
            Complain("no backup set in " + backupFolder(saveDirectory));
            return kExitUsage;
        }
        setPath = newest->path;
    }
    if (const auto failed =
            onBackupSet(setPath, "read", kExitUsage, [&] { saves = savesInSet(setPath); }))
        return *failed;
    // --only: the saves chosen out of the set, each one it holds; a name it
    // does not hold changes nothing.
    const backup::ChosenSaves chosen(line.only.begin(), line.only.end());
    if (!chosen.empty()) {
        std::vector<std::string> strangers;
        if (const auto failed = onBackupSet(setPath, "read", kExitUsage, [&] {
                strangers = backup::SavesNotInSet(setPath, chosen);
            }))
            return *failed;
        if (!strangers.empty()) {
            Complain("--only " + strangers.front() + "：备份 " + setPath +
                     " 中没有这个存档（tarnwell-cli backups --show 列出其中的存档）");
            return kExitUsage;
        }
        saves = chosen.size();
    }

    // A dry run changes nothing, so it asks nothing.
    if (!line.dryRun && !line.yes) {
        if (!InputIsTerminal()) {
            Complain(
                "the saves will be replaced by their backed-up copies and there is no terminal to "
                "ask first: run with --yes");
            return kExitUsage;
        }
        if (!AskYesNo(
                "将恢复备份 " + setPath + (chosen.empty() ? " 中的 " : " 中选中的 ") +
                std::to_string(saves) +
                " 个存档，存档目录中这些存档的当前内容将被备份时的内容替换。确定要恢复吗？")) {
            Err("cancelled: no save was touched\n");
            return kExitUsage;
        }
    }

    if (line.dryRun) Err("dry run: no save is written\n");
    // The game folder is this program's when it holds the game, as for sync
    // without --game; elsewhere the game is known by its name alone.
    const std::string programFolder = platform::executableDirectory();
    const bool inGameFolder =
        platform::pathExists(platform::withSeparator(programFolder) + sync::kGameExecutable);
    const sync::GameWatch game(inGameFolder ? programFolder : std::string());
    sync::GuardedRestore restored;
    if (const auto failed = onBackupSet(setPath, "read", kExitSaveProblems, [&] {
            restored = sync::RestoreWithSafeguards(saveDirectory, setPath,
                                                   {.force = line.force, .dryRun = line.dryRun},
                                                   &game, chosen.empty() ? nullptr : &chosen);
        }))
        return *failed;
    if (restored.outcome != sync::GuardedOutcome::Done)
        return refused(restored.outcome, restored.refusal);
    const backup::RestoreReport& report = restored.report;
    for (const backup::RestoredSave& save : report.saves) Err(restoreLine(save, line.dryRun));
    // The summary's first line: the reasons are on the lines above.
    const std::string summary = backup::RestoreSummary(report, line.dryRun);
    Err(summary.substr(0, summary.find('\n')) + "\n");
    if (line.json) Out(JsonRestoreReport(report, line.dryRun));
    return report.complete() ? kExitSuccess : kExitSaveProblems;
}

namespace {

// `backups --delete SET`: the files the set's manifest names, the manifest,
// and the set folder once it is empty; nothing else.
int deleteBackupSet(const std::string& saveDirectory, const CommandLine& line) {
    const std::string setPath = namedSetFolder(saveDirectory, *line.deleteSet);
    if (setPath.empty()) return kExitUsage;
    std::size_t saves = 0;
    if (const auto failed =
            onBackupSet(setPath, "read", kExitUsage, [&] { saves = savesInSet(setPath); }))
        return *failed;
    if (!line.yes) {
        if (!InputIsTerminal()) {
            Complain(
                "the backup set would be deleted and there is no terminal to ask first: run "
                "with --yes");
            return kExitUsage;
        }
        if (!AskYesNo("将删除备份 " + setPath + "（" + std::to_string(saves) +
                      " 个存档的备份副本及其清单），删除后无法用它恢复存档。确定要删除吗？")) {
            Err("cancelled: nothing was deleted\n");
            return kExitUsage;
        }
    }
    // The manifest was read a moment ago: a failure now is a problem in the
    // deletion, whichever it is.
    sync::GuardedDeletion deletion;
    if (const auto failed = onBackupSet(setPath, "delete", kExitSaveProblems, [&] {
            deletion = sync::DeleteWithSafeguards(saveDirectory, setPath);
        }))
        return *failed;
    if (deletion.outcome != sync::GuardedOutcome::Done)
        return refused(deletion.outcome, deletion.refusal);
    const backup::DeletedSet& deleted = deletion.deleted;
    Err("deleted the backup set " + setPath + ": " + std::to_string(deleted.copiesRemoved) +
        " copies and the manifest" +
        (deleted.folderRemoved ? ", and its folder\n"
                               : "; its folder stays, since it holds other files\n"));
    return kExitSuccess;
}

}  // namespace

namespace {

// `backups --show SET`: the set's saves and what restoring each would do now.
int showBackupSet(const std::string& saveDirectory, const CommandLine& line) {
    const std::string setPath = namedSetFolder(saveDirectory, *line.show);
    if (setPath.empty()) return kExitUsage;
    backup::Manifest manifest;
    if (const auto failed = onBackupSet(setPath, "read", kExitUsage,
                                        [&] { manifest = backup::ReadManifest(setPath); }))
        return *failed;
    const backup::SetInspection inspection = backup::InspectBackupSet(saveDirectory, setPath);
    if (line.json) {
        Out(JsonBackupSetSaves(setPath, manifest.created, inspection));
        return kExitSuccess;
    }
    Out("备份 " + setPath + "（" + backup::LocalTimeText(manifest.created) + "，共" +
        std::to_string(inspection.saves.size()) + "个存档，" +
        backup::IntegrityText(inspection.check) + "）\n");
    std::size_t width = 4;
    for (const backup::SaveOutlook& save : inspection.saves)
        width = std::max(width, save.file.size());
    for (const backup::SaveOutlook& save : inspection.saves) {
        std::string row = padded(save.file, width) + "  " + backup::OutlookText(save.outlook);
        if (!save.reason.empty()) row += "：" + save.reason;
        Out(row + "\n");
    }
    return kExitSuccess;
}

}  // namespace

int RunBackupsCommand(const CommandLine& line) {
    const std::string saveDirectory = SaveFolder(line);
    if (saveDirectory.empty()) return kExitUsage;
    if (!platform::isDirectory(saveDirectory)) {
        Complain("no save folder " + saveDirectory);
        return kExitUsage;
    }
    if (line.deleteSet) {
        if (line.json) {
            Complain("--json lists the sets; it does not go with --delete");
            return kExitUsage;
        }
        return deleteBackupSet(saveDirectory, line);
    }
    if (line.show) return showBackupSet(saveDirectory, line);
    const std::vector<backup::BackupSetInfo> sets = backup::ListBackupSets(saveDirectory);
    // Whether each set's copies still match its manifest, as the window shows.
    std::vector<backup::SetCheck> checks;
    checks.reserve(sets.size());
    for (const backup::BackupSetInfo& set : sets)
        checks.push_back(backup::CheckBackupSet(set.path));
    if (line.json) {
        Out(JsonBackupSets(sets, checks));
        return kExitSuccess;
    }
    if (sets.empty()) {
        Out("no backup sets in " + backupFolder(saveDirectory) + "\n");
        return kExitSuccess;
    }
    Out("backup sets in " + backupFolder(saveDirectory) + ", newest first:\n");
    std::size_t nameWidth = 6;
    for (const backup::BackupSetInfo& set : sets) nameWidth = std::max(nameWidth, set.name.size());
    Out(padded("folder", nameWidth) + "  " + padded("time", 20) + "  " + "saves" + "  " +
        padded("bytes", 10) + "  完整性\n");
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const backup::BackupSetInfo& set = sets[i];
        char numbers[48];
        (void)std::snprintf(numbers, sizeof numbers, "%5zu  %-10llu", set.saves,
                            static_cast<unsigned long long>(set.bytes));
        std::string row = padded(set.name, nameWidth) + "  " +
                          padded(set.created.empty() ? "?" : set.created, 20) + "  " + numbers +
                          "  " + backup::IntegrityText(checks[i]);
        if (!set.problem.empty()) row += "  (unreadable: " + set.problem + ")";
        Out(row + "\n");
    }
    return kExitSuccess;
}

}  // namespace tw::cli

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
#include "platform/safeguards.h"
#include "startup/game_folder.h"

namespace tw::cli {

namespace {

using texts::Message;
using texts::MessageId;

std::string backupFolder(const std::string& saveDirectory) {
    return platform::withSeparator(saveDirectory) + backup::kBackupFolderName;
}

bool namesAFolderPath(const std::string& text) {
    return text.find('/') != std::string::npos ||
           text.find(platform::kSeparator) != std::string::npos;
}

std::string withoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == platform::kSeparator))
        path.pop_back();
    return path;
}

// The set that --from, --delete or --show names: a set of the save folder's
// own backup folder, by its name there, or by a path whose folder is that
// backup folder (whatever path reaches it: compared by what the folders
// are). Empty when it names none: a set of another save folder is not taken,
// since its saves are not the ones the command would lock and write.
std::string setFolderOf(const std::string& saveDirectory, const std::string& given) {
    const std::string root = backupFolder(saveDirectory);
    const std::string text = withoutTrailingSeparators(given);
    std::string name = text;
    if (namesAFolderPath(text)) {
        const std::size_t cut = text.find_last_of(platform::kSeparator == '\\' ? "\\/" : "/");
        const std::string parent = cut == 0 ? text.substr(0, 1) : text.substr(0, cut);
        name = text.substr(cut + 1);
        const auto parentIs = platform::fileIdentity(parent);
        const auto rootIs = platform::fileIdentity(root);
        if (!parentIs || !rootIs || !(*parentIs == *rootIs)) return {};
    }
    if (!backup::IsPlainFileName(name) || backup::IsSetBeingDeleted(name)) return {};
    std::string path = root + platform::kSeparator + name;
    return platform::isDirectory(path) ? path : std::string();
}

// setFolderOf, saying so when `name` names no set of the save folder.
std::string namedSetFolder(const std::string& saveDirectory, const std::string& name) {
    std::string setPath = setFolderOf(saveDirectory, name);
    if (setPath.empty()) {
        Complain(Message(platform::isDirectory(name) ? MessageId::CliSetNotInSaveFolder
                                                     : MessageId::CliNoSuchSet,
                         {name, backupFolder(saveDirectory)}));
    }
    return setPath;
}

// A name or path as a shell takes it back: quoted unless it is plain.
std::string shellWord(const std::string& text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("_-.:/\\").find(c) != std::string_view::npos;
    });
    return plain ? text : "\"" + text + "\"";
}

// The command that restores one save the restore left alone anyway: the
// same set, that save alone, forced; the save folder named unless it is
// the default one.
Message forceAdvice(const CommandLine& line, const std::string& saveDirectory,
                    const backup::RestoreReport& report, const backup::RestoredSave& save) {
    std::string savesOption;
    if (line.saves) {
        const bool isDefault = !platform::documentsDirectory().empty() &&
                               withoutTrailingSeparators(startup::defaultSaveDirectory()) ==
                                   withoutTrailingSeparators(saveDirectory);
        if (!isDefault) savesOption = " --saves " + shellWord(saveDirectory);
    }
    return Message(MessageId::RestoreAdviceCommand,
                   {shellWord(platform::fileNameOf(report.setPath)),
                    shellWord(platform::fileNameOf(save.savePath)), savesOption});
}

// Runs `use` on the backup set at `setPath`. When the set cannot be read or
// changed, or is not one of ours, says why and gives `exitCode`; otherwise
// gives nothing.
// `doing` is CliCannotReadSet or CliCannotDeleteSet.
template <typename Use>
std::optional<int> onBackupSet(const std::string& setPath, MessageId doing, int exitCode,
                               Use&& use) {
    try {
        use();
        return std::nullopt;
    } catch (const platform::FileError& error) {
        Complain(Message(doing, {setPath, platform::errorText(error)}));
    } catch (const backup::ManifestError& error) {
        Complain(Message(MessageId::CliNotOurSet, {setPath, error.text()}));
    }
    return exitCode;
}

// How many saves the set at `setPath` holds; throws what reading its
// manifest throws.
std::size_t savesInSet(const std::string& setPath) {
    return backup::ReadManifest(setPath).saves.size();
}

std::string restoreLine(const backup::RestoredSave& save, bool dryRun) {
    using backup::RestoreStatus;
    Message line;
    switch (save.status) {
        case RestoreStatus::Restored:
            line = Message(dryRun ? MessageId::CliSaveWouldBeRestored : MessageId::CliSaveRestored,
                           {save.savePath});
            break;
        case RestoreStatus::AlreadyRestored:
            line = Message(MessageId::CliSaveAlreadyRestored, {save.savePath});
            break;
        case RestoreStatus::ChangedSince:
        case RestoreStatus::DamagedCopy:
        case RestoreStatus::Failed:
            line = Message(MessageId::CliSaveLeftAlone,
                           {save.savePath,
                            Message(save.status == RestoreStatus::ChangedSince
                                        ? MessageId::CliRestoreChangedSince
                                    : save.status == RestoreStatus::DamagedCopy
                                        ? MessageId::CliRestoreDamagedCopy
                                        : MessageId::CliRestoreFailed)});
            break;
    }
    std::string text = Say(line);
    if (!save.reason.empty()) text += Say(Message(MessageId::CliRestoreReason, {save.reason}));
    return text + "\n";
}

// How many columns `text` takes on a terminal: Chinese characters take two.
std::size_t columns(const std::string& text) {
    std::size_t width = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80) continue;  // not the first byte of a character
        width += byte >= 0xE0 ? 2 : 1;
    }
    return width;
}

// The exit code of a restore or deletion the safeguards refused, after
// telling why.
int refused(sync::GuardedOutcome outcome, const Message& message) {
    Err(Say(message) + "\n");
    return outcome == sync::GuardedOutcome::FolderBusy ? kExitFolderBusy : kExitUsage;
}

std::string padded(std::string text, std::size_t width) {
    if (const std::size_t used = columns(text); used < width) text.append(width - used, ' ');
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
        if (const auto failed = onBackupSet(backupFolder(saveDirectory),
                                            MessageId::CliCannotReadSet, kExitUsage, [&] {
                newest = backup::NewestBackupSet(saveDirectory);
            }))
            return *failed;
        if (!newest) {
            Complain(Message(MessageId::CliNoSetIn, {backupFolder(saveDirectory)}));
            return kExitUsage;
        }
        setPath = newest->path;
    }
    if (const auto failed = onBackupSet(setPath, MessageId::CliCannotReadSet, kExitUsage,
                                        [&] { saves = savesInSet(setPath); }))
        return *failed;
    // --only: the saves chosen out of the set, each one it holds; a name it
    // does not hold changes nothing.
    const backup::ChosenSaves chosen(line.only.begin(), line.only.end());
    if (!chosen.empty()) {
        std::vector<std::string> strangers;
        if (const auto failed = onBackupSet(setPath, MessageId::CliCannotReadSet, kExitUsage, [&] {
                strangers = backup::SavesNotInSet(setPath, chosen);
            }))
            return *failed;
        if (!strangers.empty()) {
            Complain(Message(MessageId::CliOnlyNotInSet, {strangers.front(), setPath}));
            return kExitUsage;
        }
        saves = chosen.size();
    }

    // A dry run changes nothing, so it asks nothing.
    if (!line.dryRun && !line.yes) {
        if (!InputIsTerminal()) {
            Complain(MessageId::CliNoTerminalForRestore);
            return kExitUsage;
        }
        if (!AskYesNo(
                Say(Message(chosen.empty() ? MessageId::CliRestoreQuestion
                                           : MessageId::CliRestoreChosenQuestion,
                            {setPath, Message::number(saves)})))) {
            Err(Say(MessageId::CliCancelled) + "\n");
            return kExitUsage;
        }
    }

    if (line.dryRun) Err(Say(MessageId::CliDryRun) + "\n");
    // The game folder is this program's when it holds the game, as for sync
    // without --game; elsewhere the game is known by its name alone.
    const std::string programFolder = platform::executableDirectory();
    const bool inGameFolder =
        platform::pathExists(platform::withSeparator(programFolder) + sync::kGameExecutable);
    const sync::GameWatch game(inGameFolder ? programFolder : std::string());
    sync::GuardedRestore restored;
    if (const auto failed = onBackupSet(setPath, MessageId::CliCannotReadSet, kExitSaveProblems, [&] {
            restored = sync::RestoreWithSafeguards(saveDirectory, setPath,
                                                   {.force = line.force, .dryRun = line.dryRun},
                                                   &game, chosen.empty() ? nullptr : &chosen);
        }))
        return *failed;
    if (restored.outcome != sync::GuardedOutcome::Done)
        return refused(restored.outcome, restored.refusal);
    backup::RestoreReport& report = restored.report;
    // A save left alone for its newer play: the command that restores it anyway.
    backup::AddForceAdvice(report, [&](const backup::RestoredSave& save) {
        return forceAdvice(line, saveDirectory, report, save);
    });
    for (const backup::RestoredSave& save : report.saves) Err(restoreLine(save, line.dryRun));
    // The summary's first line: the reasons are on the lines above.
    Err(Say(backup::RestoreSummaryHead(report, line.dryRun)) + "\n");
    if (!report.keptIn.empty()) {
        std::string kept = Say(Message(MessageId::RestoreKeptIn, {report.keptIn}));
        kept.erase(0, kept.find_first_not_of('\n'));
        Err(kept + "\n");
    }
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
    if (const auto failed = onBackupSet(setPath, MessageId::CliCannotReadSet, kExitUsage,
                                        [&] { saves = savesInSet(setPath); }))
        return *failed;
    if (!line.yes) {
        if (!InputIsTerminal()) {
            Complain(MessageId::CliNoTerminalForDelete);
            return kExitUsage;
        }
        if (!AskYesNo(
                Say(Message(MessageId::CliDeleteQuestion, {setPath, Message::number(saves)})))) {
            Err(Say(MessageId::CliNothingDeleted) + "\n");
            return kExitUsage;
        }
    }
    // The manifest was read a moment ago: a failure now is a problem in the
    // deletion, whichever it is.
    sync::GuardedDeletion deletion;
    if (const auto failed = onBackupSet(setPath, MessageId::CliCannotDeleteSet, kExitSaveProblems, [&] {
            deletion = sync::DeleteWithSafeguards(saveDirectory, setPath);
        }))
        return *failed;
    if (deletion.outcome != sync::GuardedOutcome::Done)
        return refused(deletion.outcome, deletion.refusal);
    const backup::DeletedSet& deleted = deletion.deleted;
    Err(Say(Message(deleted.folderRemoved ? MessageId::CliSetDeleted
                                          : MessageId::CliSetDeletedFolderStays,
                    {setPath, Message::number(deleted.copiesRemoved)})) +
        "\n");
    return kExitSuccess;
}

}  // namespace

namespace {

// `backups --show SET`: the set's saves and what restoring each would do now.
int showBackupSet(const std::string& saveDirectory, const CommandLine& line) {
    const std::string setPath = namedSetFolder(saveDirectory, *line.show);
    if (setPath.empty()) return kExitUsage;
    backup::Manifest manifest;
    if (const auto failed = onBackupSet(setPath, MessageId::CliCannotReadSet, kExitUsage,
                                        [&] { manifest = backup::ReadManifest(setPath); }))
        return *failed;
    const backup::SetInspection inspection = backup::InspectBackupSet(saveDirectory, setPath);
    if (line.json) {
        Out(JsonBackupSetSaves(setPath, manifest.created, inspection));
        return kExitSuccess;
    }
    Out(Say(Message(MessageId::CliSetHeading,
                    {setPath, backup::LocalTimeText(manifest.created),
                     Message::number(inspection.saves.size()),
                     backup::IntegrityMessage(inspection.check)})) +
        "\n");
    std::size_t width = 4;
    for (const backup::SaveOutlook& save : inspection.saves)
        width = std::max(width, save.file.size());
    for (const backup::SaveOutlook& save : inspection.saves) {
        std::string row = padded(save.file, width) + "  " + Say(backup::OutlookMessage(save.outlook));
        if (!save.reasonText.empty())
            row += Say(Message(MessageId::CliOutlookReason, {save.reasonText}));
        Out(row + "\n");
    }
    return kExitSuccess;
}

}  // namespace

int RunBackupsCommand(const CommandLine& line) {
    const std::string saveDirectory = SaveFolder(line);
    if (saveDirectory.empty()) return kExitUsage;
    if (!platform::isDirectory(saveDirectory)) {
        Complain(Message(MessageId::CliNoSaveFolder, {saveDirectory}));
        return kExitUsage;
    }
    if (line.deleteSet) {
        if (line.json) {
            Complain(MessageId::CliJsonNotWithDelete);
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
        Out(Say(Message(MessageId::CliNoSets, {backupFolder(saveDirectory)})) + "\n");
        return kExitSuccess;
    }
    Out(Say(Message(MessageId::CliSetsIn, {backupFolder(saveDirectory)})) + "\n");
    // The column titles, tab-separated in the tables.
    std::vector<std::string> titles;
    const std::string titleText = Say(MessageId::CliSetColumns);
    for (std::size_t at = 0; at <= titleText.size();) {
        const std::size_t tab = std::min(titleText.find('\t', at), titleText.size());
        titles.push_back(titleText.substr(at, tab - at));
        at = tab + 1;
    }
    titles.resize(6);
    // What made each set: a run, or a restore of the set it names.
    std::vector<std::string> makers;
    std::size_t makerWidth = columns(titles[4]);
    for (const backup::BackupSetInfo& set : sets) {
        makers.push_back(set.problem.empty()
                             ? Say(set.madeBy == backup::SetMaker::Restore
                                       ? Message(MessageId::SetMadeByRestore, {set.restoredFrom})
                                       : Message(MessageId::SetMadeByRun))
                             : "?");
        makerWidth = std::max(makerWidth, columns(makers.back()));
    }
    std::size_t nameWidth = columns(titles[0]);
    for (const backup::BackupSetInfo& set : sets) nameWidth = std::max(nameWidth, set.name.size());
    Out(padded(titles[0], nameWidth) + "  " + padded(titles[1], 20) + "  " +
        padded(titles[2], 5) + "  " + padded(titles[3], 10) + "  " +
        padded(titles[4], makerWidth) + "  " + titles[5] + "\n");
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const backup::BackupSetInfo& set = sets[i];
        char numbers[48];
        (void)std::snprintf(numbers, sizeof numbers, "%5zu  %-10llu", set.saves,
                            static_cast<unsigned long long>(set.bytes));
        std::string row = padded(set.name, nameWidth) + "  " +
                          padded(set.created.empty() ? "?" : set.created, 20) + "  " + numbers +
                          "  " + padded(makers[i], makerWidth) + "  " +
                          Say(backup::IntegrityMessage(checks[i]));
        if (!set.problemText.empty())
            row += Say(Message(MessageId::CliSetUnreadable, {set.problemText}));
        Out(row + "\n");
    }
    return kExitSuccess;
}

}  // namespace tw::cli

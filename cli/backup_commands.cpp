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
#include "run/chosen_saves.h"
#include "run/run_safeguards.h"
#include "run/synchronisation_run.h"
#include "startup/game_folder.h"

namespace tw::cli {

namespace {

using texts::Message;
using texts::MessageId;

std::string backupFolder(const std::string& saveDirectory) {
    return platform::withSeparator(saveDirectory) + backup::kBackupFolderName;
}

// File names as one text, "a, b, c".
Message nameList(const std::vector<std::string>& names) {
    std::vector<Message> pieces;
    for (const std::string& name : names) {
        if (!pieces.empty()) pieces.emplace_back(", ");
        pieces.emplace_back(name);
    }
    return Message::joined(std::move(pieces));
}

// Why a --from, --show or --delete SET names no set, in the player's words.
MessageId notNamedText(backup::SetNotNamed why) {
    switch (why) {
        case backup::SetNotNamed::InOtherFolder:
            return MessageId::CliSetNotInSaveFolder;
        case backup::SetNotNamed::Link:
            return MessageId::CliSetIsLink;
        case backup::SetNotNamed::NotASet:
            return MessageId::CliNotASet;
        case backup::SetNotNamed::None:
        case backup::SetNotNamed::NoSuchSet:
            break;
    }
    return MessageId::CliNoSuchSet;
}

// The report of a --from, --show or --delete SET that names no set of the
// save folder: a usage error.
JsonEnd noSuchSet(const char* command, const std::string& saveDirectory, const std::string& name,
                  const backup::NamedSet& named, bool dryRun = false) {
    return {command, "usage-error", kExitUsage,
            Message(notNamedText(named.why), {name, backupFolder(saveDirectory)}), dryRun};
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
Message forceAdvice(const std::string& saveDirectory, const backup::RestoreReport& report,
                    const backup::RestoredSave& save) {
    std::string savesOption;
    if (!startup::isDefaultSaveDirectory(saveDirectory))
        savesOption = " --saves " + shellWord(saveDirectory);
    return Message(MessageId::RestoreAdviceCommand,
                   {shellWord(platform::fileNameOf(report.setPath)),
                    shellWord(platform::fileNameOf(save.savePath)), savesOption});
}

// Runs `use` on the backup set at `setPath`. When the set cannot be read or
// changed, or is not one of ours, gives why: the outcome `outcome` with exit
// code `exitCode`; otherwise gives nothing.
// `doing` is CliCannotReadSet or CliCannotDeleteSet.
template <typename Use>
std::optional<JsonEnd> onBackupSet(const char* command, const std::string& setPath, MessageId doing,
                                   const char* outcome, int exitCode, Use&& use) {
    try {
        use();
        return std::nullopt;
    } catch (const platform::FileError& error) {
        return JsonEnd{command, outcome, exitCode,
                       Message(doing, {setPath, platform::errorText(error)})};
    } catch (const backup::ManifestError& error) {
        return JsonEnd{command, outcome, exitCode,
                       Message(MessageId::CliNotOurSet, {setPath, error.text()})};
    }
}

// Before anything was touched, a set that cannot be read is one to mend.
constexpr const char* kSetUnreadable = "set-unreadable";
// A failure part-way: what was done before it stays done.
constexpr const char* kStopped = "stopped-by-file-error";

// The backup folder is there but cannot be listed: no set can be chosen
// or shown, and none is taken for absent.
JsonEnd cannotListSets(const char* command, const std::string& saveDirectory,
                       const platform::FileError& error) {
    return {command, "folder-unreadable", kExitFixFirst,
            Message(MessageId::CliCannotListSets,
                    {backupFolder(saveDirectory), platform::errorText(error)})};
}

// Ends `command` as `failed` says, with the dry run marked when there is one.
int endWith(const CommandLine& line, JsonEnd failed) {
    failed.dryRun = line.dryRun;
    return EndCommand(line, failed);
}

// The file names of the saves the set at `setPath` holds; throws what
// reading its manifest throws.
std::vector<std::string> savesInSet(const std::string& setPath) {
    std::vector<std::string> names;
    for (const backup::ManifestEntry& entry : backup::ReadManifest(setPath).saves)
        names.push_back(entry.file);
    return names;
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
                           {save.savePath, Message(save.status == RestoreStatus::ChangedSince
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

// A restore or deletion the safeguards refused: says why and gives the exit
// code.
int refused(const CommandLine& line, const char* command, sync::GuardedOutcome outcome,
            const Message& message, const platform::LockHolder& holder) {
    const bool later =
        outcome == sync::GuardedOutcome::FolderBusy || outcome == sync::GuardedOutcome::GameRunning;
    const char* name = outcome == sync::GuardedOutcome::FolderBusy    ? kJsonFolderBusy
                       : outcome == sync::GuardedOutcome::GameRunning ? "game-running"
                                                                      : "write-refused";
    return EndCommand(
        line, {command, name, later ? kExitTryLater : kExitFixFirst, message, line.dryRun, holder},
        Voice::Plain);
}

// The save folder for a command, or the report of why there is none.
std::optional<JsonEnd> noSaveFolder(const char* command, const std::string& saveDirectory,
                                    bool dryRun = false) {
    if (!saveDirectory.empty()) return std::nullopt;
    return JsonEnd{command, "no-documents-folder", kExitFixFirst, MessageId::CliNoDocumentsFolder,
                   dryRun};
}

// The report of a save folder that is not there, as a run gives it.
std::optional<JsonEnd> missingSaveFolder(const char* command, const std::string& saveDirectory,
                                         bool dryRun = false) {
    if (platform::isDirectory(saveDirectory)) return std::nullopt;
    return JsonEnd{command, "folder-missing", kExitFixFirst,
                   Message(MessageId::CliNoSaveFolder, {saveDirectory}), dryRun};
}

// A check of a restore: how many saves would be restored, are as backed up
// already, were saved again since, have a damaged copy, cannot be restored.
Message restoreCheckSummary(const backup::RestoreReport& report) {
    using backup::RestoreStatus;
    return Message(MessageId::RestoreCheckSummary,
                   {report.setPath, Message::number(report.saves.size()),
                    Message::number(report.count(RestoreStatus::Restored)),
                    Message::number(report.count(RestoreStatus::AlreadyRestored)),
                    Message::number(report.count(RestoreStatus::ChangedSince)),
                    Message::number(report.count(RestoreStatus::DamagedCopy)),
                    Message::number(report.count(RestoreStatus::Failed))});
}

std::string padded(std::string text, std::size_t width) {
    if (const std::size_t used = columns(text); used < width) text.append(width - used, ' ');
    return text;
}

}  // namespace

int RunRestoreCommand(const CommandLine& line) {
    const std::string saveDirectory = SaveFolder(line);
    if (auto failed = noSaveFolder(kJsonRestore, saveDirectory, line.dryRun))
        return EndCommand(line, *failed);
    if (auto failed = missingSaveFolder(kJsonRestore, saveDirectory, line.dryRun))
        return EndCommand(line, *failed);

    std::string setPath;
    std::vector<std::string> inSet;
    if (line.from) {
        const backup::NamedSet named = backup::FindNamedSet(saveDirectory, *line.from);
        setPath = named.path;
        if (setPath.empty())
            return EndCommand(
                line, noSuchSet(kJsonRestore, saveDirectory, *line.from, named, line.dryRun));
    } else {
        std::optional<backup::BackupSetInfo> newest;
        try {
            newest = backup::NewestBackupSet(saveDirectory);
        } catch (const platform::FileError& error) {
            return endWith(line, cannotListSets(kJsonRestore, saveDirectory, error));
        }
        if (!newest) {
            return EndCommand(
                line, {kJsonRestore, "no-backup-set", kExitFixFirst,
                       Message(MessageId::CliNoSetIn, {backupFolder(saveDirectory)}), line.dryRun});
        }
        // The newest set cannot be read: it may be the last run's, so no
        // older one stands in for it.
        if (!newest->problem.empty()) {
            return endWith(line, {kJsonRestore, kSetUnreadable, kExitFixFirst,
                                  Message(MessageId::CliNewestSetUnreadable,
                                          {newest->path, newest->problem})});
        }
        setPath = newest->path;
    }
    if (auto failed =
            onBackupSet(kJsonRestore, setPath, MessageId::CliCannotReadSet, kSetUnreadable,
                        kExitFixFirst, [&] { inSet = savesInSet(setPath); }))
        return endWith(line, std::move(*failed));
    std::size_t saves = inSet.size();
    // --only: the saves chosen out of the set, each one it holds, named as
    // the file system names them; a name it does not hold changes nothing.
    sync::SaveChoice choice = sync::ChooseSaves(line.only, inSet, saveDirectory);
    if (!choice.unknown.empty()) {
        return EndCommand(
            line, {kJsonRestore, "usage-error", kExitUsage,
                   Message(MessageId::CliOnlyNotInSet, {choice.unknown, setPath}), line.dryRun});
    }
    const backup::ChosenSaves chosen = std::move(choice.chosen);
    if (!chosen.empty()) saves = chosen.size();

    // A dry run changes nothing, so it asks nothing.
    if (!line.dryRun && !line.yes) {
        if (!InputIsTerminal()) {
            return EndCommand(line, {kJsonRestore, "declined", kExitNotConfirmed,
                                     MessageId::CliNoTerminalForRestore});
        }
        if (!AskYesNo(Say(Message(chosen.empty() ? MessageId::CliRestoreQuestion
                                                 : MessageId::CliRestoreChosenQuestion,
                                  {setPath, Message::number(saves)})))) {
            return EndCommand(
                line, {kJsonRestore, "declined", kExitNotConfirmed, MessageId::CliCancelled},
                Voice::Plain);
        }
    }

    if (line.dryRun && !line.quiet) Err(Say(MessageId::CliDryRun) + "\n");
    const sync::GameWatch game(startup::gameFolderOfThisProgram());
    sync::GuardedRestore restored;
    if (auto failed = onBackupSet(
            kJsonRestore, setPath, MessageId::CliCannotReadSet, kStopped, kExitSaveProblems, [&] {
                restored = sync::RestoreWithSafeguards(saveDirectory, setPath,
                                                       {.force = line.force, .dryRun = line.dryRun},
                                                       &game, chosen.empty() ? nullptr : &chosen);
            }))
        return endWith(line, std::move(*failed));
    if (restored.outcome != sync::GuardedOutcome::Done)
        return refused(line, kJsonRestore, restored.outcome, restored.refusal, restored.holder);
    backup::RestoreReport report = std::move(restored.report);
    std::stable_sort(report.saves.begin(), report.saves.end(),
                     [](const backup::RestoredSave& a, const backup::RestoredSave& b) {
                         return sync::InNameOrder(platform::fileNameOf(a.savePath),
                                                  platform::fileNameOf(b.savePath));
                     });
    // A save left alone for its newer play: the command that restores it anyway.
    backup::AddForceAdvice(report, [&](const backup::RestoredSave& save) {
        return forceAdvice(saveDirectory, report, save);
    });
    // --quiet still names each save left alone, why, and the command that
    // restores it anyway.
    for (const backup::RestoredSave& save : report.saves) {
        const bool done = save.status == backup::RestoreStatus::Restored ||
                          save.status == backup::RestoreStatus::AlreadyRestored;
        if (!line.quiet || !done) Err(restoreLine(save, line.dryRun));
    }
    // The summary's first line: the reasons are on the lines above. A check
    // says what a restore would do with each save.
    Err(Say(line.dryRun ? restoreCheckSummary(report)
                        : backup::RestoreSummaryHead(report, line.dryRun)) +
        "\n");
    if (!report.keptIn.empty()) {
        std::string kept = Say(Message(MessageId::RestoreKeptIn, {report.keptIn}));
        kept.erase(0, kept.find_first_not_of('\n'));
        Err(kept + "\n");
    }
    const int code = report.complete() ? kExitSuccess : kExitSaveProblems;
    if (line.json) OutJson(JsonRestoreReport(report, line.dryRun, code));
    return code;
}

namespace {

// `backups --delete SET`: the files the set's manifest names, the manifest,
// and the set folder once it is empty; nothing else.
int deleteBackupSet(const std::string& saveDirectory, const CommandLine& line) {
    if (!line.dryRun) sync::FinishLeftoversWithSafeguards(saveDirectory);
    const backup::NamedSet named = backup::FindNamedSet(saveDirectory, *line.deleteSet);
    const std::string& setPath = named.path;
    if (setPath.empty())
        return EndCommand(line,
                          noSuchSet(kJsonBackupsDelete, saveDirectory, *line.deleteSet, named));
    std::size_t saves = 0;
    if (auto failed =
            onBackupSet(kJsonBackupsDelete, setPath, MessageId::CliCannotReadSet, kSetUnreadable,
                        kExitFixFirst, [&] { saves = savesInSet(setPath).size(); }))
        return EndCommand(line, *failed);
    if (!line.yes) {
        if (!InputIsTerminal()) {
            return EndCommand(line, {kJsonBackupsDelete, "declined", kExitNotConfirmed,
                                     MessageId::CliNoTerminalForDelete});
        }
        if (!AskYesNo(
                Say(Message(MessageId::CliDeleteQuestion, {setPath, Message::number(saves)})))) {
            return EndCommand(
                line,
                {kJsonBackupsDelete, "declined", kExitNotConfirmed, MessageId::CliNothingDeleted},
                Voice::Plain);
        }
    }
    // A deletion that throws removed nothing: the lock file could not be
    // made, or the set could not be renamed aside (the backup folder
    // refuses writing, a file in the set is held).
    sync::GuardedDeletion deletion;
    if (auto failed = onBackupSet(
            kJsonBackupsDelete, setPath, MessageId::CliCannotDeleteSet, "write-refused",
            kExitFixFirst, [&] { deletion = sync::DeleteWithSafeguards(saveDirectory, setPath); }))
        return EndCommand(line, *failed);
    if (deletion.outcome != sync::GuardedOutcome::Done)
        return refused(line, kJsonBackupsDelete, deletion.outcome, deletion.refusal,
                       deletion.holder);
    const backup::DeletedSet& deleted = deletion.deleted;
    const ExitCode code = deleted.stayed.empty() ? kExitSuccess : kExitSaveProblems;
    if (!deleted.stayed.empty()) {
        // Exactly what stayed, by name, where it lies.
        Err(Say(Message(MessageId::CliSetPartlyDeleted,
                        {deleted.stayedIn, Message::number(deleted.copiesRemoved),
                         nameList(deleted.stayed)})) +
            "\n");
    } else {
        Err(Say(Message(deleted.folderRemoved ? MessageId::CliSetDeleted
                                              : MessageId::CliSetDeletedFolderStays,
                        {setPath, Message::number(deleted.copiesRemoved)})) +
            "\n");
    }
    if (line.json) OutJson(JsonDeleteReport(setPath, deleted, code));
    return code;
}

}  // namespace

namespace {

// `backups --show SET`: the set's saves and what restoring each would do now.
int showBackupSet(const std::string& saveDirectory, const CommandLine& line) {
    const backup::NamedSet named = backup::FindNamedSet(saveDirectory, *line.show);
    const std::string& setPath = named.path;
    if (setPath.empty())
        return EndCommand(line, noSuchSet(kJsonBackupsShow, saveDirectory, *line.show, named));
    backup::Manifest manifest;
    if (auto failed =
            onBackupSet(kJsonBackupsShow, setPath, MessageId::CliCannotReadSet, kSetUnreadable,
                        kExitFixFirst, [&] { manifest = backup::ReadManifest(setPath); }))
        return EndCommand(line, *failed);
    backup::SetInspection inspection = backup::InspectBackupSet(saveDirectory, setPath);
    std::stable_sort(inspection.saves.begin(), inspection.saves.end(),
                     [](const backup::SaveOutlook& a, const backup::SaveOutlook& b) {
                         return sync::InNameOrder(a.file, b.file);
                     });
    if (line.json) {
        OutJson(JsonBackupSetSaves(setPath, manifest.created, inspection));
        return kExitSuccess;
    }
    Out(Say(Message(MessageId::CliSetHeading,
                    {setPath, backup::LocalTimeText(manifest.created, true),
                     Message::number(inspection.saves.size()),
                     backup::IntegrityMessage(inspection.check)})) +
        "\n");
    std::size_t width = 4;
    for (const backup::SaveOutlook& save : inspection.saves)
        width = std::max(width, columns(Shown(save.file)));
    for (const backup::SaveOutlook& save : inspection.saves) {
        std::string row =
            padded(Shown(save.file), width) + "  " + Say(backup::OutlookMessage(save.outlook));
        if (!save.reason.empty()) row += Say(Message(MessageId::CliOutlookReason, {save.reason}));
        Out(row + "\n");
    }
    return kExitSuccess;
}

}  // namespace

int RunBackupsCommand(const CommandLine& line) {
    const char* command = line.deleteSet ? kJsonBackupsDelete
                          : line.show    ? kJsonBackupsShow
                                         : kJsonBackups;
    const std::string saveDirectory = SaveFolder(line);
    if (auto failed = noSaveFolder(command, saveDirectory)) return EndCommand(line, *failed);
    if (auto failed = missingSaveFolder(command, saveDirectory)) return EndCommand(line, *failed);
    if (line.deleteSet) return deleteBackupSet(saveDirectory, line);
    if (line.show) return showBackupSet(saveDirectory, line);
    std::vector<backup::BackupSetInfo> sets;
    std::vector<backup::SetBeingDeleted> beingDeleted;
    try {
        sets = backup::ListBackupSets(saveDirectory);
        beingDeleted = backup::SetsBeingDeleted(saveDirectory);
    } catch (const platform::FileError& error) {
        return EndCommand(line, cannotListSets(command, saveDirectory, error));
    }
    // A deletion that left files: what it still holds, in every form of
    // the listing, on standard error.
    for (const backup::SetBeingDeleted& set : beingDeleted) {
        Err(Say(Message(MessageId::CliSetBeingDeleted, {set.path, nameList(set.files)})) + "\n");
    }
    // Whether each set's copies still match its manifest, as the window shows.
    std::vector<backup::SetCheck> checks;
    checks.reserve(sets.size());
    for (const backup::BackupSetInfo& set : sets)
        checks.push_back(backup::CheckBackupSet(set.path));
    if (line.json) {
        OutJson(JsonBackupSets(backupFolder(saveDirectory), sets, checks));
        return kExitSuccess;
    }
    // The folders there that are no sets, said as such after the sets.
    const auto sayNotSets = [&] {
        for (const backup::NotASet& other : backup::ListNotSets(saveDirectory))
            Out(Say(Message(
                    other.isLink ? MessageId::CliLinkNotASetListed : MessageId::CliNotASetListed,
                    {other.name})) +
                "\n");
        return kExitSuccess;
    };
    if (sets.empty()) {
        Out(Say(Message(MessageId::CliNoSets, {backupFolder(saveDirectory)})) + "\n");
        return sayNotSets();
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
    for (const backup::BackupSetInfo& set : sets)
        nameWidth = std::max(nameWidth, columns(Shown(set.name)));
    Out(padded(titles[0], nameWidth) + "  " + padded(titles[1], 29) + "  " + padded(titles[2], 5) +
        "  " + padded(titles[3], 10) + "  " + padded(titles[4], makerWidth) + "  " + titles[5] +
        "\n");
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const backup::BackupSetInfo& set = sets[i];
        char numbers[48];
        (void)std::snprintf(numbers, sizeof numbers, "%5zu  %-10llu", set.saves,
                            static_cast<unsigned long long>(set.bytes));
        std::string row =
            padded(Shown(set.name), nameWidth) + "  " +
            padded(set.created.empty() ? "?" : Shown(backup::LocalTimeText(set.created, true)),
                   29) +
            "  " + numbers + "  " + padded(makers[i], makerWidth) + "  " +
            Say(backup::IntegrityMessage(checks[i]));
        if (!set.problem.empty()) row += Say(Message(MessageId::CliSetUnreadable, {set.problem}));
        Out(row + "\n");
    }
    return sayNotSets();
}

}  // namespace tw::cli

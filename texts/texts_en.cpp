// Every text in English: one row per MessageId, in the enumeration's order.
// {0}, {1}, ... are the message's arguments. The command line shows these to
// a user whose language is not Chinese.
#include "texts/table.h"

namespace tw::texts {

namespace {

using enum MessageId;

constexpr Table kEnglish = {{
    {Text, ""},
    {Joined, ""},
    {ReasonWithoutPath, ""},
    {Bilingual, ""},

    // Also the words of a file error's own text (FileError::what()).
    {OpReadStatus, "read status of"},
    {OpSetAttributes, "set attributes of"},
    {OpSetPermissions, "set permissions of"},
    {OpSetTimes, "set time stamps of"},
    {OpOpen, "open"},
    {OpMeasure, "measure"},
    {OpRead, "read"},
    {OpWrite, "write"},
    {OpFlush, "flush"},
    {OpClose, "close"},
    {OpReplace, "replace"},
    {OpRemove, "remove"},
    {OpCreate, "create"},
    {OpCreateTemporaryBeside, "create a temporary file beside"},
    {OpCreateUniqueIn, "create a unique file in"},
    {OpCreateFolder, "create folder"},
    {OpOpenFolder, "open folder"},
    {OpFlushFolder, "flush folder"},
    {OpLoadDynamicLibrary, "load library"},
    {OpLocate, "locate"},
    {OpStart, "start"},
    {OpRemoveFolder, "remove folder"},
    {OpListProcesses, "list the running processes"},
    {FileErrorText, "cannot {0} {1}:\n{2}"},
    {ErrorCode, " (error {0})"},
    {CloudFileUnavailable,
     "OneDrive cannot provide this file (it may be kept only in the cloud while OneDrive is not "
     "running or not online). Start OneDrive and let it finish syncing, then try again; or "
     "right-click the save folder in Explorer and choose \"Always keep on this device\"."},
    {LockedByUnknownProgram,
     "The file is in use by another program (Windows does not say which). Close the programs "
     "that may hold it open (the game, a virus scanner, a cloud sync client) and try again."},
    {LockedByPrograms, "The file is in use by {0}. Close these programs and try again."},
    {ProcessName, "{0} (process {1})"},
    {ProcessNameWithImage, "{0} (process {1}, {2})"},
    {ListSeparator, ", "},
    {FileNotRegular, "not a regular file (a pipe, a device, a socket or a folder); it was not read"},
    {FileTooLarge, "the file holds {0} bytes, more than the {1} bytes Tarnwell accepts; it was not read"},

    {SaveTooShort, "the save file {0} is only {1} bytes long, too short to tell its scenario"},
    {SaveIsLink, "the save file {0} is a link or has more than one name (a hard link); it is left as it is, since rewriting it would change the file it is linked with or break the link"},
    {MarkerMissing, "no block marker found in {0}"},
    {MarkerMissingInSave, "the save file {0}"},
    {MarkerMissingInScenario, "the scenario file {0}"},
    {MarkerMissingInBoth, "{0} nor in {1}"},
    {MarkerMissingInSavePath, "no block marker found in the save file {0}"},
    {ScenarioBlockTooShort, "the block of the scenario file {0} is shorter than its 12-byte header"},
    {CodecNotLoaded, "the codec library is not loaded, so the save file {0} cannot be decoded"},
    {SaveDecodeFailed, "the codec library cannot decode the block of the save file {0}"},
    {SaveDecodedLength,
     "the codec library decoded {1} bytes from the save file {0} where its block announces {2} "
     "bytes"},
    {SaveStreamEnds,
     "the decoded data of the save file {0} ends before its sections do; its structure is not "
     "understood"},
    {SaveEncodeFailed, "the codec library cannot encode the new data of the save file {0}"},
    {SaveRoundTripFailed,
     "the new block the codec library made for the save file {0} does not decode back to the "
     "rewritten data"},
    {SaveNewBlockTooShort,
     "the new block the codec library made for the save file {0} is only {1} bytes, too short "
     "after a prefix of {2} bytes for its block marker to be found again"},
    {SaveChangedDuringRun,
     "the save file {0} changed during the run (the game or the player saved it again); to keep "
     "the newer play it was neither rewritten nor backed up"},
    {SaveBackupFailed, "the save file {0} could not be backed up, so it was not rewritten: {1}"},
    {SaveWrittenUnconfirmed,
     "the save file {0} is synchronised, but writing it to disk durably could not be confirmed "
     "(after a power loss it may hold the old save again): {1}"},
    {ScenarioDecodeFailed, "the codec library cannot decode the block of the scenario file {0}"},
    {ScenarioDecodedLength,
     "the codec library decoded {1} bytes from the scenario file {0} where its block announces "
     "{2} bytes"},
    {ScenarioStreamEnds,
     "the decoded data of the scenario file {0} ends before its sections do; its structure is "
     "not understood"},
    {SaveDecodedTooLarge,
     "the block of the save file {0} announces {1} decoded bytes, more than the {2} bytes "
     "Tarnwell accepts; it was not decoded"},
    {ScenarioDecodedTooLarge,
     "the block of the scenario file {0} announces {1} decoded bytes, more than the {2} bytes "
     "Tarnwell accepts; it was not decoded"},

    {WorkerExportMissing, "the codec library {0} that the codec process loaded does not export {1}"},
    {WorkerCannotLoad, "the codec process cannot load the codec library {0}: {1}"},
    {WorkerTimedOut,
     "while working on the save file {0} the codec process gave no answer within {1} seconds "
     "and was ended"},
    {WorkerExited, "while working on the save file {0} the codec process ended unexpectedly"},
    {WorkerReplyGarbled,
     "while working on the save file {0} the codec process gave an answer that cannot be read "
     "and was ended"},
    {WorkerOutOfMemory, "out of memory while working on the save file {0}"},
    {WorkerInternalErrorWith, "internal error while working on the save file {0} ({1})"},
    {WorkerInternalError, "internal error while working on the save file {0}"},
    {WorkerCannotStart, "cannot start a codec process for the save file {0}: {1}"},

    {GameRunning,
     "The game is running: {0}\nThe game writes its loaded campaign back at its next save or "
     "when it ends, which would undo the synchronisation. Close the game first, then "
     "synchronise the saves.\nNo save was changed."},
    {GameRunningBeforeRestore, "The game is running: {0}\nThe game writes back the saves it has loaded when it next saves or exits, over the restored ones. Close the game first, then restore.\nNo save was changed."},
    {GameStarted,
     "the game started during the run: {0}. Close the game first, then synchronise the other "
     "saves."},
    {GameUnknown,
     "Cannot list the running processes, so whether the game is running cannot be told: {0}"
     "\nIf the game is running, it writes its loaded campaign back at its next save or when it "
     "ends, which would undo the synchronisation. Make sure the game is closed, then try "
     "again.\nNo save was changed."},
    {GameUnknownDuringRun,
     "the running processes could not be listed during the run, so the game may have started: "
     "{0}. Make sure the game is closed, then synchronise the other saves."},
    {GameStartedDuringRestore, "the game started during the restore: {0}. This save was not restored; close the game first, then restore it."},
    {WriteRefused, "Cannot write a file in this folder: {0}\n{1}"},
    {WriteRefusedByWindows,
     "\n\nWindows refused this program writing in this folder. {0}"
     "\nTo allow this program: open the Windows Security app, choose Virus & threat protection, "
     "under Ransomware protection choose Manage ransomware protection, then Allow an app "
     "through Controlled folder access, click Add an allowed app > Browse all apps and choose "
     "this program:\n{1}\nThen synchronise again."},
    {WriteRefusedProtectionOff,
     "\n\nWindows refused this program writing in this folder. Windows' ransomware protection "
     "(Controlled folder access) is not on in this computer, so the cause is the folder's "
     "permissions: it may be a read-only network share, or your Windows account may not be "
     "allowed to write in it.\nRight-click the folder in Explorer, choose \"Properties\" and "
     "make sure on the \"Security\" tab that your account may \"Write\" (for a network share, "
     "ask its administrator); or move the save folder to a place that can be written, then "
     "synchronise again."},
    {ProtectionOn,
     "Windows' ransomware protection (Controlled folder access) is on on this computer and most "
     "likely blocked this program."},
    {ProtectionMaybe,
     "Windows' ransomware protection (Controlled folder access) may have blocked this program."},
    {WriteRefusedCheckPermissions, "\nCheck the permissions of this folder."},
    {NothingChanged, "\nNo save was changed."},
    {FolderMissing, "The save folder was not found: {0}\nNo save was synchronised."},
    {FolderUnreadable, "The save folder cannot be listed: {0}\n{1}\nNo save was synchronised."},
    {NoSaves, "The save folder holds no .n14 save: {0}\nNo save was synchronised."},
    {StoppedByFileError,
     "The run stopped at the save {0} because of a file error; the saves after it were not "
     "changed.\n{1}"},
    {StoppedByGameStarted, "The game started during the run: {1}\nThe run stopped before the save {0}; it and the saves after it were not changed. Close the game first, then synchronise the rest."},
    {Completion, "Every save is synchronised!"},
    {CompletionWithProblems,
     "The run has ended, but not every save was synchronised: {0} saves, {1} skipped, {2} "
     "failed."},
    {RunInterrupted,
     "The run was stopped: {0} saves were handled, {1} saves were not and are left as they "
     "were."},
    {ClosingSaveFolder, "\n\nSave folder: {0}"},
    {ClosingNotSynchronised, "\n\nSaves not synchronised:"},
    {ClosingSkippedSave, "\n{0} (skipped)"},
    {ClosingFailedSave, "\n{0} (failed)"},
    {ClosingReason, ": {0}"},
    {ClosingMoreNotSynchronised, "\n... and {0} more saves not synchronised."},
    {ClosingNotReached, "\n\nSaves not handled:"},
    {ClosingMoreNotReached, "\n... and {0} more."},
    {ClosingUnconfirmed,
     "\n\nSaves synchronised, but writing them to disk durably could not be confirmed:"},
    {ClosingUnconfirmedSave, "\n{0} (synchronised, not confirmed on disk)"},
    {ClosingReached, "\n\nSaves handled:"},
    {ClosingReadOnlyCleared, "\n\nThese saves were read-only; synchronising them cleared the read-only mark:"},
    {ClosingBackupSet,
     "\n\nThe saves as they were before the run are backed up in {0} in the save folder."
     "\nTo put them back, run tarnwell-cli restore (or use the backup manager in the window's "
     "system menu)."},
    {MissingMarker, "error! no block marker found"},
    {ConfirmQuestion,
     "Backup question\nThis will change the saves. Are you sure you have backed them up?\n"
     "Answer y to synchronise the saves now\nAnswer n to cancel"},
    {MissingGame, "NOBU14.exe was not found: put me into the game's folder!"},

    {BackupNameNotUtf8,
     "the save's file name is not valid UTF-8 text and cannot be recorded in the backup "
     "manifest"},
    {BackupNameNotPlain,
     "the save's file name holds \\ or :, which Windows reads as part of a path, and cannot be "
     "recorded in the backup manifest"},
    {BackupTooManySameName, "too many backup sets of the same name"},
    {BackupCopyMismatch, "the backup copy does not match the save"},
    {RestoreCopyDamaged,
     "the backup copy is damaged (it does not match the manifest's checksum) and was not used: "
     "{0}"},
    {RestoreChangedSince,
     "the save was saved again after that run; restoring it would lose the newer play, so it "
     "was not restored: {0}"},
    {RestoreChangedDuringRestore,
     "the save was saved again during the restore; restoring it would lose the newer play, so "
     "it was not restored: {0}"},
    {RestoredWithoutStatus,
     "the save is restored, but its old attributes and time stamps could not be set: {0}"},
    {RestoredUnconfirmed,
     "the save {0} is restored, but writing it to disk durably could not be confirmed (a power "
     "loss may bring back the save as it was before the restore): {1}"},
    {RestoreSummary, "The backup set {0} holds {1} saves; {2} are restored."},
    {RestoreDryRunSummary, "Dry run: the backup set {0} holds {1} saves; {2} can be restored."},
    {RestoreChosenSummary, "In the backup set {0}, {1} saves were chosen; {2} are restored."},
    {RestoreChosenDryRunSummary,
     "Dry run: in the backup set {0}, {1} saves were chosen; {2} can be restored."},
    {RestoreSteamNote,
     "\n\nThe restored saves carry the present time. If Steam asks at the next start of the "
     "game which copy to keep, choose the local files."},
    {SetIntact, "intact"},
    {SetDamagedCopy, "a copy is damaged"},
    {SetUnreadableCopy, "cannot be read right now ({0})"},
    {SetManifestUnreadable, "manifest unreadable"},
    {CopyMissing, "the backup copy is missing"},
    {CopyMismatch, "the backup copy does not match the manifest's checksum"},
    {CopyIsLink, "the backup copy is a link or has more than one name (a hard link); it is not followed"},
    {CopyUnreadable, "the backup copy cannot be read right now: {0}"},
    {SaveUnreadable, "the save cannot be read right now: {0}"},
    {OutlookRestorable, "can be restored"},
    {OutlookAlreadyAsBackedUp, "already as backed up"},
    {OutlookChangedSince, "saved again since the run"},
    {OutlookDamagedCopy, "copy damaged"},
    {OutlookUnreadable, "cannot be read right now"},
    {ManifestBadNumber, "the manifest's {0} is not a valid whole number: {1}"},
    {ManifestUnknownFormat, "the manifest format {0} is unknown"},
    {ManifestBadFileName, "the manifest names an invalid file: {0} / {1}"},
    {ManifestNamesTwice, "the manifest names one file twice: {0}"},
    {ManifestTooDeep, "the manifest nests deeper than {0} levels"},
    {ManifestOutOfMemory, "out of memory while reading the manifest"},
    {ManifestUnreadable, "the manifest cannot be read: {0}"},
    {FolderBusy, "the save folder {1} is in use by {0}.\nOnly one program at a time may read and write a save folder; wait until it ends and try again.\nNo save was changed."},
    {FolderHolder, "{0} (process {1}, since {2})"},
    {FolderHolderUnknown, "another Tarnwell program"},

    {RestoreKeptIn,
     "\n\nThe saves as they were before this restore are kept in the backup set {0}; "
     "restoring that set undoes this restore."},
    {RestoreKeepFailed,
     "the save's present bytes could not be kept in a backup set first, so it was not "
     "restored: {0}\n{1}"},
    {RestoreAdviceCommand,
     "\nto restore it anyway (its present bytes are kept in a new backup set first): "
     "tarnwell-cli restore --from {0} --only {1} --force{2}"},
    {RestoreAdviceManager,
     "\nTo restore it anyway: in the backup manager of the system menu, select the set {0}, "
     "select {1} in the list of its saves and press the button that restores the chosen saves; "
     "a second question names the newer play, which is kept in a new backup set before the "
     "save is restored."},
    {SetMadeByRun, "run"},
    {SetMadeByRestore, "restore of {0}"},
    {SetHoldsBeforeRun, "saves before a run"},
    {SetHoldsBeforeRestore, "saves before a restore"},
    {ManagerMadeByColumn, "made by"},
    {ManagerNewerPlayQuestion,
     "Of the chosen saves, these were saved again after that run: {0}\n\n"
     "Restore them too? The restore overwrites this newer play; before that, their present "
     "bytes are kept in a new backup set, from which the backup manager brings them back.\n"
     "Answer no to restore only the other chosen saves."},
    {CliSetNotInSaveFolder,
     "{0} is not a backup set of this save folder: --from, --delete and --show take only a set "
     "in {1} (its name or its path)"},

    {StartupCannotCreatePackage, "cannot create the package file: {0}"},
    {StartupNoPackage, "the program holds no package (resource DATA 131)"},
    {StartupCannotWritePackage, "cannot write the package file: {0}"},
    {StartupCannotReadPackage, "cannot read the package: {0}"},
    {StartupNoRecordFile, "the package holds no \"dlluse.txt\""},
    {StartupCannotExtractRecordFile, "cannot extract \"dlluse.txt\": {0}"},
    {StartupNotRecordText, "\"dlluse.txt\" is not a record text (it has no byte-order mark)"},
    {StartupTooFewRecords, "\"dlluse.txt\" holds only {0} records; at least four are needed"},
    {StartupCannotLoadCodec,
     "cannot load the codec library {0} in the folder {1}\n{2}\n"
     "Make sure the file is in that folder (beside NOBU14.exe) and whole: install the "
     "localisation again, or unpack the file from its archive into the game folder again. If "
     "security software blocked it, allow it.\nUntil then saves cannot be synchronised or "
     "checked; the backup manager still works."},
    {StartupCodecExportMissing, "the codec library {0} does not export the function {1}"},
    {StartupNoProgramFolder, "cannot tell the program's folder: {0}"},

    {WindowBrowseTitle, "Choose the save folder"},
    {WindowCheckNeedsCodec, "The codec library is not loaded, so the saves cannot be checked."},
    {WindowChecking, "Checking {0}/{1}: {2}"},
    {WindowSynchronising, "Synchronising {0}/{1}: {2}"},
    {WindowProcessed, "Done {0}/{1}"},
    {WindowMarkerMissingFor, "{0}: no block marker found"},
    {WindowSyncStopped, "Synchronisation stopped"},
    {WindowSyncUnavailable, "One-click sync is unavailable: the start-up did not finish (see its message)"},
    {WindowSyncNeedsCodec, "One-click sync is unavailable: the codec library {0} is not loaded"},
    {WindowCloseDuringSync,
     "A synchronisation is under way.\nIf you close now, the saves in hand get a few more seconds at most; those not finished by then and all the others stay as they are.\nStop the synchronisation and close?"},
    {WindowStopping, "Stopping..."},
    {WindowBusy,
     "A synchronisation, a check or a restore is under way; try again once it has ended."},
    {WindowRestoring, "Restoring the backup set..."},
    {WindowCheckDone, "Check finished"},
    {WindowCheckStoppedByFileError, "The check stopped at the save {0} on a file error.{1}"},
    {WindowCannotRestore, "Cannot restore the backup set: {0}"},
    {WindowSaveFolder, "Save folder: {0}"},
    {WindowColumnSave, "Save"},
    {WindowColumnStatus, "Status"},
    {WindowColumnScenario, "Scenario file"},
    {WindowColumnTextsToRewrite, "Texts to rewrite"},
    {WindowColumnReason, "Reason"},
    {WindowNeedsSync, "needs synchronising"},
    {WindowUpToDate, "up to date"},
    {WindowWillSkip, "will be skipped"},
    {WindowCannotSync, "cannot be synchronised"},
    {WindowRowsCopied, "Copied {0} rows to the clipboard."},
    {WindowCannotCopy, "Cannot copy to the clipboard: {0}"},
    {WindowColumnTime, "Time"},
    {WindowColumnSaves, "Saves"},
    {WindowColumnIntegrity, "Integrity"},
    {WindowColumnFolder, "Folder"},
    {WindowColumnOnRestore, "On restore"},
    {WindowColumnNote, "Note"},
    {WindowSetDescription, "{0} ({1}, {2} saves)"},
    {WindowCannotReadSets, "Cannot read the backup sets: {0}"},
    {WindowSetChecking, "Checking..."},
    {WindowNoSets, "(this save folder has no backup set yet)"},
    {WindowSavesUnknown, "(the manifest cannot be read, so the set's saves are not known)"},
    {WindowChooseSet, "Choose a backup set in the list first."},
    {WindowSetCannotRestore, "This backup set cannot be restored: {0}"},
    {WindowSetHoldsNoSaves, "it holds no save"},
    {WindowChooseSaves, "Choose the saves to restore in the list of saves below first."},
    {WindowSetStillChecking,
     "This backup set is still being checked; choose once its saves are listed."},
    {WindowSaveWithReason, "{0} ({1})"},
    {WindowRestoreSet, "The backup set {0} will be restored."},
    {WindowRestoreChosen, "The {1} chosen saves will be restored from the backup set {0}:{2}"},
    {WindowRestoreDamaged,
     "\n\nThe backup copies of these saves are damaged and will not be restored:{0}"},
    {WindowRestoreUnreadable,
     "\n\nThe backup copies of these saves cannot be read right now; the restore tries them again:{0}"},
    {WindowRestoreChanged,
     "\n\nThese saves were saved again after that synchronisation and will not be overwritten:{0}"},
    {WindowRestoreQuestion,
     "\n\nThese saves get back their contents from before that synchronisation; a save saved again since is not overwritten.\nRestore them?"},
    {WindowRestoreQuestionRestoreSet, "\n\nThis backup was made by the restore of {0}: it holds the saves that restore overwrote. These saves go back to what they were before that restore, undoing it; saves saved again since that restore are not overwritten.\nRestore them?"},
    {WindowRestoreCaption, "Restore a backup set"},
    {WindowCannotOpenFolder, "Cannot open the folder: {0}\n{1}"},
    {WindowCannotDeleteUnlisted,
     "The manifest of this backup set cannot be read, so which files belong to it is not known and it cannot be deleted: {0}\nUse \"Open folder\" to look at it."},
    {WindowDeleteQuestion,
     "The backup set {0} will be deleted: its backup copies and its manifest. Other files in its folder stay.\n\nOnce deleted, it cannot restore saves any more. Delete it?"},
    {WindowDeleteCaption, "Delete a backup set"},
    {WindowDeletedFolderStays,
     "The backup set is deleted. Its folder holds other files, so the folder stays: {0}"},
    {WindowDeletedPartly,
     "The backup set was not deleted whole: {0}\n{1} copies removed; still there: {2}\nThe next "
     "sync, restore or deletion in this save folder tries again."},
    {WindowCannotDelete, "Cannot delete the backup set: {0}"},

    {CliUsage,
     "usage: tarnwell-cli sync [--game DIR] [--saves DIR] [--codec FILE] [-y|--yes] [--dry-run]\n"
     "                         [--json] [--quiet] [--no-backup] [--jobs N] [--only NAME]...\n"
     "       tarnwell-cli restore [--saves DIR] [--from SET] [-y|--yes] [--force] [--dry-run]\n"
     "                            [--json] [--quiet] [--only NAME]...\n"
     "       tarnwell-cli backups [--saves DIR] [--json]\n"
     "       tarnwell-cli backups [--saves DIR] --show SET [--json]\n"
     "       tarnwell-cli backups [--saves DIR] --delete SET [-y|--yes]\n"
     "       tarnwell-cli about [--json]\n"
     "       tarnwell-cli -V|--version\n"
     "\n"
     "sync     rewrites the texts of every *.n14 save in the save folder to match the\n"
     "         scenario files installed in the game folder, keeping a backup set of the\n"
     "         saves it rewrites\n"
     "restore  puts back the saves of the newest backup set (or of SET)\n"
     "backups  lists the backup sets of the save folder, newest first, and whether\n"
     "         their copies are intact; with --show, the saves of one set and what\n"
     "         restoring each would do; with --delete,\n"
     "         deletes one set: the copies its manifest names, the manifest, and the\n"
     "         set's folder if that is then empty\n"
     "about    shows the information text of the embedded package and the version\n"
     "         (also: --about)\n"
     "\n"
     "  --game DIR     the game folder, holding NOBU14.exe and {1} (default: this\n"
     "                 program's folder)\n"
     "  --saves DIR    the save folder (default: {0})\n"
     "  --codec FILE   the codec library to load (default: the library the embedded\n"
     "                 record text names, from the game folder)\n"
     "  -y, --yes      do not ask before changing the saves or deleting a set\n"
     "  --dry-run      a check: say what would be done, write no save and ask nothing\n"
     "  --json         write the report as JSON on standard output\n"
     "  --quiet        show only errors and the closing summary\n"
     "  --no-backup    make no backup set of the saves this run rewrites\n"
     "  --jobs N       saves in flight at once, 1 to 64 (default: the number of cores,\n"
     "                 at most 8)\n"
     "  --from SET     the backup set to restore: a folder name in the save folder's\n"
     "                 {2}, or the path of a set folder\n"
     "  --delete SET   the backup set to delete, named as for --from\n"
     "  --show SET     the backup set whose saves to list, named as for --from\n"
     "  --only NAME    only the save of this file name in the save folder (sync) or\n"
     "                 in the set (restore); a path inside the save folder names its\n"
     "                 save too; repeat it for more saves\n"
     "  --force        also restore saves that were saved over after the run\n"
     "  -h, --help     show this text\n"
     "  -V, --version  show the version\n"
     "  --             ends the options: no word after it is taken as one\n"
     "\n"
     "Environment: TARNWELL_WORKER_TIMEOUT_MS, the milliseconds a codec process may\n"
     "take over one save before it is ended and the save fails (default: 120000).\n"
     "\n"
     "Exit status, the same for every command:\n"
     "  0    done; nothing was skipped or failed\n"
     "  1    done, but a save was skipped or failed, there was no save to synchronise,\n"
     "       a backup file could not be deleted, or a file error stopped the run\n"
     "  2    usage error: the command line is wrong\n"
     "  3    try again later: another Tarnwell uses the save folder, the game is\n"
     "       running, or the running programs cannot be listed now; nothing changed\n"
     "  4    fix something first: the start-up failed (no NOBU14.exe in the game\n"
     "       folder, the package, the codec), the save folder is missing or refuses\n"
     "       new files, or there is no backup set; nothing changed\n"
     "  5    not confirmed: the answer was no, or there was no terminal to ask and\n"
     "       no --yes; nothing changed\n"
     "  130  stopped by Ctrl+C once the saves in flight were written\n"},
    {CliComplaint, "tarnwell-cli: {0}"},
    {CliUnknownCommand, "unknown command {0}"},
    {CliNoCommand, "no command given"},
    {CliYesWithoutDelete, "--yes goes with --delete"},
    {CliShowWithDelete, "--show and --delete go one at a time"},
    {CliUnexpectedArgument, "unexpected argument {0}"},
    {CliOptionNeedsValue, "{0} needs a value"},
    {CliOptionNeedsNonEmptyValue, "{0} needs a non-empty value"},
    {CliOptionTakesNoValue, "{0} takes no value"},
    {CliOptionGivenTwice, "{0} can be given only once"},
    {CliJobsOutOfRange, "--jobs takes a whole number from 1 to 64, not {0}"},
    {CliBadCommandLine, "cannot read the command line"},
    {CliNoDocumentsFolder,
     "cannot find the Documents folder (set XDG_DOCUMENTS_DIR or HOME, or give --saves DIR)"},
    {CliStartupFailed, "start-up failed: {0}"},
    {CliMissingGame, "NOBU14.exe was not found: put me into the game's folder! ({0})"},
    {CliCannotReadPackage, "cannot read the embedded package: {0}"},
    {CliCannotReadSaveFolder, "cannot read the save folder: {0}"},
    {CliOnlyNotInFolder,
     "--only {0}: the save folder {1} holds no such save (give the file name of a .n14 save "
     "in the save folder)"},
    {CliNoTerminalForSync,
     "the saves will be changed and there is no terminal to ask whether they are backed up: "
     "run with --yes once they are"},
    {CliDryRun, "dry run: no save is written"},
    {CliCancelled, "cancelled: no save was touched"},
    {CliRunStopped, "error: {0}\nthe run stopped at {1}; the saves after it were not touched"},
    {CliProgress, "[{0}/{1} saves done, {2}] "},
    {CliSaveSynchronised,
     "{0}: synchronised ({1} texts changed, {2} already matched the scenario, {3} left alone)"},
    {CliSaveWouldBeSynchronised,
     "{0}: would be synchronised ({1} texts would change, {2} already matched the scenario, {3} "
     "left alone)"},
    {CliSaveUnchanged,
     "{0}: unchanged, already up to date ({1} texts match the scenario, {2} left alone)"},
    {CliSaveSkipped, "{0}: skipped"},
    {CliSaveFailed, "{0}: failed"},
    {CliSaveReason, " - {0}"},
    {CliSaveBackup, " (backup: {0})"},
    {CliScenarioFile, " (scenario file {0})"},
    {CliNoSuchSet, "no backup set {0} in {1}, nor a folder of that path"},
    {CliSetIsLink, "{0} is a link or a junction, not a backup set: nothing is read, restored or deleted through it"},
    {CliNotASet, "{0} is not a backup set: Tarnwell names each set by the time it was made (such as 20261214-113005Z), and {1} holds no set of that name"},
    {CliCannotReadSet, "cannot read the backup set {0}: {1}"},
    {CliCannotDeleteSet, "cannot delete the backup set {0}: {1}"},
    {CliNewestSetUnreadable,
     "the newest backup set {0} cannot be read: {1}\nno older set is restored in its place; to "
     "restore another set, name it with --from"},
    {CliCannotListSets, "cannot list the backup sets in {0}: {1}"},
    {CliSetPartlyDeleted,
     "the backup set {0} was not deleted whole: {1} copies removed; still there: {2}\nthe next "
     "sync, restore or deletion in this save folder tries again"},
    {CliSetBeingDeleted,
     "{0} is being deleted and still holds: {1} (the next sync, restore or deletion in this save "
     "folder finishes it)"},
    {CliNotOurSet, "not a backup set of ours: {0} ({1})"},
    {CliNoSetIn, "no backup set in {0}"},
    {CliOnlyNotInSet,
     "--only {0}: the backup set {1} holds no such save (tarnwell-cli backups --show lists its "
     "saves)"},
    {CliNoTerminalForRestore,
     "the saves will be replaced by their backed-up copies and there is no terminal to ask "
     "first: run with --yes"},
    {CliRestoreQuestion,
     "The {1} saves of the backup set {0} will be restored: the saves' present contents in the "
     "save folder are replaced by their contents at the time of the backup. Restore them?"},
    {CliRestoreChosenQuestion,
     "The {1} chosen saves of the backup set {0} will be restored: the saves' present contents "
     "in the save folder are replaced by their contents at the time of the backup. Restore "
     "them?"},
    {CliSaveRestored, "{0}: restored"},
    {CliSaveWouldBeRestored, "{0}: would be restored"},
    {CliSaveAlreadyRestored, "{0}: already as backed up"},
    {CliSaveLeftAlone, "{0}: left alone ({1})"},
    {CliRestoreChangedSince, "changed-since"},
    {CliRestoreDamagedCopy, "damaged-copy"},
    {CliRestoreFailed, "failed"},
    {CliRestoreReason, " - {0}"},
    {CliNoTerminalForDelete,
     "the backup set would be deleted and there is no terminal to ask first: run with --yes"},
    {CliDeleteQuestion,
     "The backup set {0} (the copies of {1} saves and its manifest) will be deleted; no save "
     "can be restored from it afterwards. Delete it?"},
    {CliNothingDeleted, "cancelled: nothing was deleted"},
    {CliSetDeleted, "deleted the backup set {0}: {1} copies and the manifest, and its folder"},
    {CliSetDeletedFolderStays,
     "deleted the backup set {0}: {1} copies and the manifest; its folder stays, since it holds "
     "other files"},
    {CliNoSaveFolder, "no save folder {0}"},
    {CliJsonNotWithDelete, "--json lists the sets; it does not go with --delete"},
    {CliNoSets, "no backup sets in {0}"},
    {CliSetsIn, "backup sets in {0}, newest first:"},
    {CliSetColumns, "folder\ttime\tsaves\tbytes\tmade by\tintegrity"},
    {CliSetUnreadable, "  (unreadable: {0})"},
    {CliNotASetListed, "{0}  not a backup set: its name is not one Tarnwell gives"},
    {CliLinkNotASetListed, "{0}  not a backup set: a link or a junction, not followed"},
    {CliSetHeading, "Backup set {0} ({1}, {2} saves, {3})"},
    {CliOutlookReason, ": {0}"},

    {CheckSummary,
     "{0} saves: {1} need a sync, {2} are up to date, {3} would be skipped, {4} cannot be "
     "synchronised. The check changed no save."},
    {ClosingBackupSetNamedFolder,
     "\n\nThe saves as they were before the run are backed up in {0} in the save folder."
     "\nTo put them back, run tarnwell-cli restore --saves \"{1}\"."},
    {RestoreCheckSummary,
     "Check: the backup set {0} holds {1} saves: {2} can be restored, {3} are as backed up "
     "already, {4} were saved again since the run, {5} have a damaged copy, {6} cannot be "
     "restored. The check changed no save."},
    {CliVersion, "Tarnwell version {0}"},
    {BackupWithdrawFailed,
     "the save was not rewritten, but the backup set {0} still lists its copy (it could not be "
     "taken back: {1})"},
    {DigestUnavailable, "the system's SHA-256 could not be used"},
    // Trust: names and links refused.
    {LibraryPathNotAbsolute, "not a full path; nothing is loaded"},
    {StartupCodecNameEmpty, "the codec name in the configuration is empty; no library was loaded"},
    {StartupCodecNameHasDrive,
     "the codec name {0} in the configuration names a drive; it must be a file name in the game "
     "folder; no library was loaded"},
    {StartupCodecNameHasParent,
     "the codec name {0} in the configuration reaches out of the folder (\"..\"); it must be a "
     "file name in the game folder; no library was loaded"},
    {StartupCodecNameHasSeparator,
     "the codec name {0} in the configuration holds a path separator; it must be a file name in "
     "the game folder; no library was loaded"},
    {StartupCodecNameHasStream,
     "the codec name {0} in the configuration holds \":\" (a data stream); it must be a file "
     "name in the game folder; no library was loaded"},
    {StartupCodecNameHasBadCharacter,
     "the codec name {0} in the configuration holds a character no file name may hold; no "
     "library was loaded"},
    {StartupCodecNameWrongEnding,
     "the codec name {0} in the configuration does not end in {1}; no library was loaded"},
    {CliCodecNotAFile, "--codec {0} names no existing file"},
    {FolderIsLink, "{0} is a link or a junction; nothing is read or written through it"},
    {FileIsLink, "{0} is a link; nothing is read or written through it"},
    {FileHasOtherNames, "{0} has more than one name (a hard link); nothing is read or written through it"},
}};

static_assert(coversEveryMessageInOrder(kEnglish),
              "texts_en.cpp: one row per MessageId, in the order of message.h");

}  // namespace

const Table& englishTable() { return kEnglish; }

}  // namespace tw::texts

// The name of every MessageId, one row per id in the enumeration's order; a
// table without the row, or with rows out of order, does not compile.
#include "texts/message_keys.h"

#include <array>

namespace tw::texts {

namespace {

// Turns a message id, or a whole message tree, into a name that scripts can test. A table built at
// compile time pairs ids with their spelled-out names, and a compile-time check compares each
// row's id with its position. The id overload of KeyOf then indexes the table directly, without a
// search. The Message overload looks through wrapper messages recursively until a piece yields a
// name other than "Text", and takes its names from the id overload. Nothing here depends on the
// language a message is rendered in.
struct KeyRow {
    // Read only by the compile-time order check; the lookup goes by position and never compares
    // ids.
    MessageId id;
    // Views a string literal, which lives as long as the program, so KeyOf can hand the view out
    // without copying.
    std::string_view key;
};

// Spells the enumerator once and uses it both as the id and, through #, as the string, so the two
// cannot differ. Renaming an enumerator therefore also renames the key that scripts test.
#define TW_KEY(name) {MessageId::name, #name}

// The size comes from MessageId::Count, not from the number of rows written. Too many rows are a
// compile error by themselves; too few leave value-initialised rows at the end, with id 0 (Text)
// and an empty key, which the order check has to catch.
constexpr std::array<KeyRow, kMessageCount> kKeys = {{
    TW_KEY(Text),
    TW_KEY(Joined),
    TW_KEY(ReasonWithoutPath),
    TW_KEY(Bilingual),
    TW_KEY(OpReadStatus),
    TW_KEY(OpSetAttributes),
    TW_KEY(OpSetPermissions),
    TW_KEY(OpSetTimes),
    TW_KEY(OpOpen),
    TW_KEY(OpMeasure),
    TW_KEY(OpRead),
    TW_KEY(OpWrite),
    TW_KEY(OpFlush),
    TW_KEY(OpClose),
    TW_KEY(OpReplace),
    TW_KEY(OpRemove),
    TW_KEY(OpCreate),
    TW_KEY(OpCreateTemporaryBeside),
    TW_KEY(OpCreateUniqueIn),
    TW_KEY(OpCreateFolder),
    TW_KEY(OpOpenFolder),
    TW_KEY(OpFlushFolder),
    TW_KEY(OpLoadDynamicLibrary),
    TW_KEY(OpLocate),
    TW_KEY(OpStart),
    TW_KEY(OpRemoveFolder),
    TW_KEY(OpListProcesses),
    TW_KEY(FileErrorText),
    TW_KEY(ErrorCode),
    TW_KEY(CloudFileUnavailable),
    TW_KEY(LockedByUnknownProgram),
    TW_KEY(LockedByPrograms),
    TW_KEY(ProcessName),
    TW_KEY(ProcessNameWithImage),
    TW_KEY(ListSeparator),
    TW_KEY(SaveTooShort),
    TW_KEY(SaveTooLarge),
    TW_KEY(MarkerMissing),
    TW_KEY(MarkerMissingInSave),
    TW_KEY(MarkerMissingInScenario),
    TW_KEY(MarkerMissingInBoth),
    TW_KEY(MarkerMissingInSavePath),
    TW_KEY(ScenarioTooLarge),
    TW_KEY(ScenarioBlockTooShort),
    TW_KEY(CodecNotLoaded),
    TW_KEY(SaveDecodeFailed),
    TW_KEY(SaveDecodedLength),
    TW_KEY(SaveStreamEnds),
    TW_KEY(SaveEncodeFailed),
    TW_KEY(SaveRoundTripFailed),
    TW_KEY(SaveNewBlockTooShort),
    TW_KEY(SaveChangedDuringRun),
    TW_KEY(SaveBackupFailed),
    TW_KEY(ScenarioDecodeFailed),
    TW_KEY(ScenarioDecodedLength),
    TW_KEY(ScenarioStreamEnds),
    TW_KEY(WorkerExportMissing),
    TW_KEY(WorkerCannotLoad),
    TW_KEY(WorkerTimedOut),
    TW_KEY(WorkerExited),
    TW_KEY(WorkerReplyGarbled),
    TW_KEY(WorkerOutOfMemory),
    TW_KEY(WorkerInternalErrorWith),
    TW_KEY(WorkerInternalError),
    TW_KEY(WorkerCannotStart),
    TW_KEY(GameRunning),
    TW_KEY(GameStarted),
    TW_KEY(GameUnknown),
    TW_KEY(GameUnknownDuringRun),
    TW_KEY(GameStartedDuringRestore),
    TW_KEY(WriteRefused),
    TW_KEY(WriteRefusedByWindows),
    TW_KEY(WriteRefusedProtectionOff),
    TW_KEY(ProtectionOn),
    TW_KEY(ProtectionMaybe),
    TW_KEY(WriteRefusedCheckPermissions),
    TW_KEY(NothingChanged),
    TW_KEY(FolderMissing),
    TW_KEY(NoSaves),
    TW_KEY(StoppedByFileError),
    TW_KEY(Completion),
    TW_KEY(CompletionWithProblems),
    TW_KEY(RunInterrupted),
    TW_KEY(ClosingSaveFolder),
    TW_KEY(ClosingNotSynchronised),
    TW_KEY(ClosingSkippedSave),
    TW_KEY(ClosingFailedSave),
    TW_KEY(ClosingReason),
    TW_KEY(ClosingMoreNotSynchronised),
    TW_KEY(ClosingNotReached),
    TW_KEY(ClosingMoreNotReached),
    TW_KEY(ClosingBackupSet),
    TW_KEY(MissingMarker),
    TW_KEY(ConfirmQuestion),
    TW_KEY(MissingGame),
    TW_KEY(BackupNameNotUtf8),
    TW_KEY(BackupTooManySameName),
    TW_KEY(BackupCopyMismatch),
    TW_KEY(RestoreCopyDamaged),
    TW_KEY(RestoreChangedSince),
    TW_KEY(RestoreChangedDuringRestore),
    TW_KEY(RestoredWithoutStatus),
    TW_KEY(RestoreSummary),
    TW_KEY(RestoreDryRunSummary),
    TW_KEY(RestoreChosenSummary),
    TW_KEY(RestoreChosenDryRunSummary),
    TW_KEY(RestoreSteamNote),
    TW_KEY(SetIntact),
    TW_KEY(SetDamagedCopy),
    TW_KEY(SetUnreadableCopy),
    TW_KEY(SetManifestUnreadable),
    TW_KEY(CopyMissing),
    TW_KEY(CopyMismatch),
    TW_KEY(CopyUnreadable),
    TW_KEY(SaveUnreadable),
    TW_KEY(OutlookRestorable),
    TW_KEY(OutlookAlreadyAsBackedUp),
    TW_KEY(OutlookChangedSince),
    TW_KEY(OutlookDamagedCopy),
    TW_KEY(OutlookUnreadable),
    TW_KEY(ManifestBadNumber),
    TW_KEY(ManifestUnknownFormat),
    TW_KEY(ManifestBadFileName),
    TW_KEY(ManifestUnreadable),
    TW_KEY(FolderBusy),
    TW_KEY(FolderHolder),
    TW_KEY(FolderHolderUnknown),
    TW_KEY(StartupCannotCreatePackage),
    TW_KEY(StartupNoPackage),
    TW_KEY(StartupCannotWritePackage),
    TW_KEY(StartupCannotReadPackage),
    TW_KEY(StartupNoRecordFile),
    TW_KEY(StartupCannotExtractRecordFile),
    TW_KEY(StartupNotRecordText),
    TW_KEY(StartupTooFewRecords),
    TW_KEY(StartupCannotLoadCodec),
    TW_KEY(StartupCodecExportMissing),
    TW_KEY(StartupNoProgramFolder),
    TW_KEY(CliUsage),
    TW_KEY(CliComplaint),
    TW_KEY(CliUnknownCommand),
    TW_KEY(CliNoCommand),
    TW_KEY(CliYesWithoutDelete),
    TW_KEY(CliShowWithDelete),
    TW_KEY(CliUnexpectedArgument),
    TW_KEY(CliOptionNeedsValue),
    TW_KEY(CliOptionNeedsNonEmptyValue),
    TW_KEY(CliOptionTakesNoValue),
    TW_KEY(CliOptionGivenTwice),
    TW_KEY(CliJobsOutOfRange),
    TW_KEY(CliBadCommandLine),
    TW_KEY(CliNoDocumentsFolder),
    TW_KEY(CliStartupFailed),
    TW_KEY(CliMissingGame),
    TW_KEY(CliCannotReadPackage),
    TW_KEY(CliCannotReadSaveFolder),
    TW_KEY(CliOnlyNotInFolder),
    TW_KEY(CliNoTerminalForSync),
    TW_KEY(CliDryRun),
    TW_KEY(CliCancelled),
    TW_KEY(CliRunStopped),
    TW_KEY(CliProgress),
    TW_KEY(CliSaveSynchronised),
    TW_KEY(CliSaveWouldBeSynchronised),
    TW_KEY(CliSaveUnchanged),
    TW_KEY(CliSaveSkipped),
    TW_KEY(CliSaveFailed),
    TW_KEY(CliSaveReason),
    TW_KEY(CliSaveBackup),
    TW_KEY(CliScenarioFile),
    TW_KEY(CliNoSuchSet),
    TW_KEY(CliCannotReadSet),
    TW_KEY(CliCannotDeleteSet),
    TW_KEY(CliNotOurSet),
    TW_KEY(CliNoSetIn),
    TW_KEY(CliOnlyNotInSet),
    TW_KEY(CliNoTerminalForRestore),
    TW_KEY(CliRestoreQuestion),
    TW_KEY(CliRestoreChosenQuestion),
    TW_KEY(CliSaveRestored),
    TW_KEY(CliSaveWouldBeRestored),
    TW_KEY(CliSaveAlreadyRestored),
    TW_KEY(CliSaveLeftAlone),
    TW_KEY(CliRestoreChangedSince),
    TW_KEY(CliRestoreDamagedCopy),
    TW_KEY(CliRestoreFailed),
    TW_KEY(CliRestoreReason),
    TW_KEY(CliNoTerminalForDelete),
    TW_KEY(CliDeleteQuestion),
    TW_KEY(CliNothingDeleted),
    TW_KEY(CliSetDeleted),
    TW_KEY(CliSetDeletedFolderStays),
    TW_KEY(CliNoSaveFolder),
    TW_KEY(CliJsonNotWithDelete),
    TW_KEY(CliNoSets),
    TW_KEY(CliSetsIn),
    TW_KEY(CliSetColumns),
    TW_KEY(CliSetUnreadable),
    TW_KEY(CliSetHeading),
    TW_KEY(CliOutlookReason),

    TW_KEY(CheckSummary),
    TW_KEY(ClosingBackupSetNamedFolder),
    TW_KEY(RestoreCheckSummary),
    TW_KEY(CliVersion),
}};

#undef TW_KEY

// Being constexpr, this runs inside the static_assert and costs nothing at run time.
constexpr bool coversEveryMessageInOrder() {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        // With the rows of Joined (1) and ReasonWithoutPath (2) swapped, i = 1 finds id 2 and the
        // result is false. A row left out in the middle shifts the later ones down by one, and an
        // unfilled row at the end has id 0, which matches only at i = 0.
        if (static_cast<std::size_t>(kKeys[i].id) != i) return false;
    }
    return true;
}

// KeyOf relies on this: were row i to hold another id, it would return the wrong name without any
// sign of it.
static_assert(coversEveryMessageInOrder(),
              "message_keys.cpp: one row per MessageId, in the order of message.h");

}  // namespace

// An id outside the table, such as Count itself, gives "Text", so a caller cannot tell it from a
// plain text.
std::string_view KeyOf(MessageId id) {
    // The enumeration's underlying type is unsigned, so the index cannot be negative and one upper
    // bound is enough.
    const auto i = static_cast<std::size_t>(id);
    return i < kKeys.size() ? kKeys[i].key : std::string_view("Text");
}

// The returned view points into the key table or at a literal, not into the message, so it stays
// valid after the message is gone.
std::string_view KeyOf(const Message& message) {
    switch (message.id) {
        case MessageId::Text:
            return KeyOf(MessageId::Text);
        // Only these two are looked through. Bilingual takes the default branch and reports its
        // own name, whatever its arguments are.
        case MessageId::Joined:
        case MessageId::ReasonWithoutPath:
            // Depth first, in argument order: Joined of "a", Joined of "b" and FolderBusy, then
            // GameRunning gives "FolderBusy", because the inner Joined is searched before the
            // third piece.
            for (const Message& piece : message.args) {
                // "Text" from a piece means that it has no key of its own, whether it is a plain
                // text or a wrapper holding nothing but plain texts, so the search moves on to the
                // next piece.
                if (const std::string_view key = KeyOf(piece); key != KeyOf(MessageId::Text))
                    return key;
                // A reason's save path comes after the reason: never its key.
                if (message.id == MessageId::ReasonWithoutPath) break;
            }
            // Also reached when the wrapper has no arguments at all.
            return KeyOf(MessageId::Text);
        default:
            // The arguments are not looked at here: a message with its own id keeps that id's name
            // even when an argument carries another key.
            return KeyOf(message.id);
    }
}

}  // namespace tw::texts

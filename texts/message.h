// Texts a player reads, kept apart from the code that tells them: a message
// is a text's key (MessageId) and its arguments, rendered in Chinese or in
// English from one table per language (texts_zh.cpp, texts_en.cpp).
//
// The portable core makes its reasons and reports as Messages; the window and
// the JSON report show them rendered in Chinese (the `message` strings the
// core keeps beside them), the command line in the user's language.
//
// Adding a text: a new MessageId below (in its group), then a row for it in
// texts_zh.cpp and in texts_en.cpp, at the same place. A table without the
// row, or with rows out of order, does not compile; tests/texts checks that
// both rows use the same arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tw::texts {

enum class Language : uint8_t { Chinese, English };

enum class MessageId : uint16_t {
    // Not in the tables: the argument-free text a Message holds as it is,
    // and the arguments one after the other.
    Text,
    Joined,
    // A save's reason beside the save's file name: args {reason, save path};
    // the reason with the path (and the blank that sets it apart) taken out.
    ReasonWithoutPath,
    // A text that comes in both languages already: args {Chinese, English}
    // (the package reader's reasons).
    Bilingual,

    // platform/: what was being done to a file when it failed.
    OpReadStatus,
    OpSetAttributes,
    OpSetPermissions,
    OpSetTimes,
    OpOpen,
    OpMeasure,
    OpRead,
    OpWrite,
    OpFlush,
    OpClose,
    OpReplace,
    OpRemove,
    OpCreate,
    OpCreateTemporaryBeside,
    OpCreateUniqueIn,
    OpCreateFolder,
    OpOpenFolder,
    OpFlushFolder,
    OpLoadDynamicLibrary,
    OpLocate,
    OpStart,
    OpRemoveFolder,
    OpListProcesses,
    // platform/: a file error, the system's code, cloud files, locked files.
    FileErrorText,
    ErrorCode,
    CloudFileUnavailable,
    LockedByUnknownProgram,
    LockedByPrograms,
    ProcessName,
    ProcessNameWithImage,
    ListSeparator,
    FileNotRegular,
    FileTooLarge,

    // sync/: why one save was skipped or failed.
    SaveTooShort,
    SaveIsLink,
    MarkerMissing,
    MarkerMissingInSave,
    MarkerMissingInScenario,
    MarkerMissingInBoth,
    MarkerMissingInSavePath,
    ScenarioBlockTooShort,
    CodecNotLoaded,
    SaveDecodeFailed,
    SaveDecodedLength,
    SaveStreamEnds,
    SaveEncodeFailed,
    SaveRoundTripFailed,
    SaveNewBlockTooShort,
    SaveChangedDuringRun,
    SaveBackupFailed,
    // sync/: the save was replaced, but the system could not confirm it is on disk.
    SaveWrittenUnconfirmed,
    ScenarioDecodeFailed,
    ScenarioDecodedLength,
    ScenarioStreamEnds,
    // sync/: a block whose header claims more decoded bytes than Tarnwell accepts.
    SaveDecodedTooLarge,
    ScenarioDecodedTooLarge,

    // workers/: the codec worker processes.
    WorkerExportMissing,
    WorkerCannotLoad,
    WorkerTimedOut,
    WorkerExited,
    WorkerReplyGarbled,
    WorkerOutOfMemory,
    WorkerInternalErrorWith,
    WorkerInternalError,
    WorkerCannotStart,

    // run/: the game, the write check, the run's end.
    GameRunning,
    GameRunningBeforeRestore,
    GameStarted,
    GameUnknown,
    GameUnknownDuringRun,
    GameStartedDuringRestore,
    WriteRefused,
    WriteRefusedByWindows,
    WriteRefusedProtectionOff,
    ProtectionOn,
    ProtectionMaybe,
    WriteRefusedCheckPermissions,
    NothingChanged,
    FolderMissing,
    FolderUnreadable,
    NoSaves,
    StoppedByFileError,
    StoppedByGameStarted,
    Completion,
    CompletionWithProblems,
    RunInterrupted,
    ClosingSaveFolder,
    ClosingNotSynchronised,
    ClosingSkippedSave,
    ClosingFailedSave,
    ClosingReason,
    ClosingMoreNotSynchronised,
    ClosingNotReached,
    ClosingMoreNotReached,
    ClosingUnconfirmed,
    ClosingUnconfirmedSave,
    ClosingReached,
    ClosingReadOnlyCleared,
    ClosingBackupSet,
    MissingMarker,
    ConfirmQuestion,
    MissingGame,

    // backup/: backup sets, restore, the manifest.
    BackupNameNotUtf8,
    BackupNameNotPlain,
    BackupTooManySameName,
    BackupCopyMismatch,
    RestoreCopyDamaged,
    RestoreChangedSince,
    RestoreChangedDuringRestore,
    RestoredWithoutStatus,
    RestoredUnconfirmed,
    RestoreSummary,
    RestoreDryRunSummary,
    RestoreChosenSummary,
    RestoreChosenDryRunSummary,
    RestoreSteamNote,
    SetIntact,
    SetDamagedCopy,
    SetUnreadableCopy,
    SetManifestUnreadable,
    CopyMissing,
    CopyMismatch,
    CopyIsLink,
    CopyUnreadable,
    SaveUnreadable,
    OutlookRestorable,
    OutlookAlreadyAsBackedUp,
    OutlookChangedSince,
    OutlookDamagedCopy,
    OutlookUnreadable,
    ManifestBadNumber,
    ManifestUnknownFormat,
    ManifestBadFileName,
    ManifestNamesTwice,
    ManifestTooDeep,
    ManifestOutOfMemory,
    ManifestUnreadable,
    FolderBusy,
    FolderHolder,
    FolderHolderUnknown,

    // backup/ and its front ends: what a restore keeps of what it
    // overwrites, the advice for a save it left alone, what made a set,
    // and sets of another save folder.
    RestoreKeptIn,
    RestoreKeepFailed,
    RestoreAdviceCommand,
    RestoreAdviceManager,
    SetMadeByRun,
    SetMadeByRestore,
    SetHoldsBeforeRun,
    SetHoldsBeforeRestore,
    ManagerMadeByColumn,
    ManagerNewerPlayQuestion,
    CliSetNotInSaveFolder,

    // startup/: the start-up sequence.
    StartupCannotCreatePackage,
    StartupNoPackage,
    StartupCannotWritePackage,
    StartupCannotReadPackage,
    StartupNoRecordFile,
    StartupCannotExtractRecordFile,
    StartupNotRecordText,
    StartupTooFewRecords,
    StartupCannotLoadCodec,
    StartupCodecExportMissing,
    StartupNoProgramFolder,

    // app/: the window's words: its messages and questions, progress lines,
    // the columns and rows of the check's report and the backup manager.
    WindowBrowseTitle,
    WindowCheckNeedsCodec,
    WindowChecking,
    WindowSynchronising,
    WindowProcessed,
    WindowMarkerMissingFor,
    WindowSyncStopped,
    WindowSyncUnavailable,
    WindowSyncNeedsCodec,
    WindowCloseDuringSync,
    WindowStopping,
    WindowBusy,
    WindowRestoring,
    WindowCheckDone,
    WindowCheckStoppedByFileError,
    WindowCannotRestore,
    WindowSaveFolder,
    WindowColumnSave,
    WindowColumnStatus,
    WindowColumnScenario,
    WindowColumnTextsToRewrite,
    WindowColumnReason,
    WindowNeedsSync,
    WindowUpToDate,
    WindowWillSkip,
    WindowCannotSync,
    WindowRowsCopied,
    WindowCannotCopy,
    WindowColumnTime,
    WindowColumnSaves,
    WindowColumnIntegrity,
    WindowColumnFolder,
    WindowColumnOnRestore,
    WindowColumnNote,
    WindowSetDescription,
    WindowCannotReadSets,
    WindowSetChecking,
    WindowNoSets,
    WindowSavesUnknown,
    WindowChooseSet,
    WindowSetCannotRestore,
    WindowSetHoldsNoSaves,
    WindowChooseSaves,
    WindowSetStillChecking,
    WindowSaveWithReason,
    WindowRestoreSet,
    WindowRestoreChosen,
    WindowRestoreDamaged,
    WindowRestoreUnreadable,
    WindowRestoreChanged,
    WindowRestoreQuestion,
    WindowRestoreQuestionRestoreSet,
    WindowRestoreCaption,
    WindowCannotOpenFolder,
    WindowCannotDeleteUnlisted,
    WindowDeleteQuestion,
    WindowDeleteCaption,
    WindowDeletedFolderStays,
    WindowDeletedPartly,
    WindowCannotDelete,

    // cli/: tarnwell-cli.
    CliUsage,
    CliComplaint,
    CliUnknownCommand,
    CliNoCommand,
    CliYesWithoutDelete,
    CliShowWithDelete,
    CliUnexpectedArgument,
    CliOptionNeedsValue,
    CliOptionNeedsNonEmptyValue,
    CliOptionTakesNoValue,
    CliOptionGivenTwice,
    CliJobsOutOfRange,
    CliBadCommandLine,
    CliNoDocumentsFolder,
    CliStartupFailed,
    CliMissingGame,
    CliCannotReadPackage,
    CliCannotReadSaveFolder,
    CliOnlyNotInFolder,
    CliNoTerminalForSync,
    CliDryRun,
    CliCancelled,
    CliRunStopped,
    CliProgress,
    CliSaveSynchronised,
    CliSaveWouldBeSynchronised,
    CliSaveUnchanged,
    CliSaveSkipped,
    CliSaveFailed,
    CliSaveReason,
    CliSaveBackup,
    CliScenarioFile,
    CliNoSuchSet,
    CliSetIsLink,
    CliNotASet,
    CliCannotReadSet,
    CliCannotDeleteSet,
    CliNewestSetUnreadable,
    CliCannotListSets,
    CliSetPartlyDeleted,
    CliSetBeingDeleted,
    CliNotOurSet,
    CliNoSetIn,
    CliOnlyNotInSet,
    CliNoTerminalForRestore,
    CliRestoreQuestion,
    CliRestoreChosenQuestion,
    CliSaveRestored,
    CliSaveWouldBeRestored,
    CliSaveAlreadyRestored,
    CliSaveLeftAlone,
    CliRestoreChangedSince,
    CliRestoreDamagedCopy,
    CliRestoreFailed,
    CliRestoreReason,
    CliNoTerminalForDelete,
    CliDeleteQuestion,
    CliNothingDeleted,
    CliSetDeleted,
    CliSetDeletedFolderStays,
    CliNoSaveFolder,
    CliJsonNotWithDelete,
    CliNoSets,
    CliSetsIn,
    CliSetColumns,
    CliSetUnreadable,
    CliNotASetListed,
    CliLinkNotASetListed,
    CliSetHeading,
    CliOutlookReason,

    // The check that says what it would do, and the command line's version.
    CheckSummary,
    ClosingBackupSetNamedFolder,
    RestoreCheckSummary,
    CliVersion,
    // sync/: a save's copy that its set could not give up after the save
    // was left as it was.
    BackupWithdrawFailed,
    // The system's SHA-256, which backup manifests record, could not be used.
    DigestUnavailable,
    // Trust: what comes from outside is refused where it could steer a path
    // or a library: a library path that is not absolute, the codec name of
    // the record text, --codec naming no file, links and junctions where
    // backups and the folder lock live.
    LibraryPathNotAbsolute,
    StartupCodecNameEmpty,
    StartupCodecNameHasDrive,
    StartupCodecNameHasParent,
    StartupCodecNameHasSeparator,
    StartupCodecNameHasStream,
    StartupCodecNameHasBadCharacter,
    StartupCodecNameWrongEnding,
    CliCodecNotAFile,
    FolderIsLink,
    FileIsLink,
    FileHasOtherNames,

    Count  // not a message: the number of them
};

inline constexpr std::size_t kMessageCount = static_cast<std::size_t>(MessageId::Count);

// A text's key and its arguments, each a Message of its own (most of them
// plain texts: paths, numbers, the system's own error text), put in for
// {0}, {1}, ... of the key's text in the language it is rendered in.
struct Message {
    MessageId id = MessageId::Text;
    std::string text;           // MessageId::Text: the text itself
    std::vector<Message> args;  // the arguments, in order

    Message() = default;
    // Plain text, shown as it is in every language.
    Message(std::string plain) : text(std::move(plain)) {}  // NOLINT(google-explicit-constructor)
    Message(const char* plain) : text(plain) {}             // NOLINT(google-explicit-constructor)
    Message(MessageId key, std::vector<Message> arguments = {})
        : id(key), args(std::move(arguments)) {}

    // The pieces one after the other.
    static Message joined(std::vector<Message> pieces) {
        return Message(MessageId::Joined, std::move(pieces));
    }
    // A number as its decimal digits.
    template <typename Number>
    static Message number(Number n) {
        return Message(std::to_string(n));
    }

    bool empty() const { return id == MessageId::Text && text.empty(); }
    bool operator==(const Message&) const = default;
};

// The text of `key` in `language`, with its placeholders.
std::string_view Template(MessageId key, Language language);

std::string Render(const Message& message, Language language);
inline std::string Chinese(const Message& message) {
    return Render(message, Language::Chinese);
}
inline std::string English(const Message& message) {
    return Render(message, Language::English);
}

// The language of a user whose locale or interface language names Chinese
// ("zh..."): Chinese; of any other user: English. `locale` is the first of
// LC_ALL, LC_MESSAGES and LANG that is set and not empty (POSIX), or the
// name of the user's interface language (Windows).
Language LanguageOfLocale(std::string_view locale);

}  // namespace tw::texts

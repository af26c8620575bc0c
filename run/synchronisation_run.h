// The synchronisation run: every "*.n14" file of a save folder synchronised in
// turn, after the player's confirmation, with one closing message. Both front
// ends (the dialog's sync button and tarnwell-cli) call RunSynchronisation.
//
// run/ sits above the save format (sync/) and the codec workers (workers/):
// it finds the saves, looks for the running game and makes the write check
// (run_safeguards.h), hands each save's codec work to a SaveComputer and
// commits the results one after the other in name order, talking to
// the player only through the UserInterface (user_interface.h) that a front
// end gives it. Nothing here includes a front end.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/file_lock.h"
#include "run/user_interface.h"
#include "sync/synchronise_save.h"

namespace tw::sync {

class SaveComputer;

// "<folder><separator>*.n14": the separator is added unless the folder text
// already ends in exactly that character (a '/' does not count on Windows).
// An empty folder text gives "<separator>*.n14".
std::string BuildSearchPattern(const std::string& saveDirectory, char separator);

// True when a search result's (long) name ends in ".n14", ASCII letters in
// any case. The Windows search also matches short 8.3 names, so a copy named
// "slot1.n14.bak" (short name "SLOT1~1.N14") comes back from "*.n14"; the run
// takes only the names this accepts.
bool IsSaveFileName(const std::string& name);

enum class RunOutcome {
    Declined,            // the player did not confirm: nothing touched
    FolderMissing,       // the save folder does not exist
    FolderUnreadable,    // the save folder is there but cannot be listed: nothing touched
    NoSaves,             // the folder holds no "*.n14" file
    Completed,           // every save was handed to the synchroniser
    StoppedByFileError,  // a file error stopped the run at one save
    Interrupted,         // the player stopped the run; saves in flight were committed
                         // or, when the codec kept them past the grace, not reached
    GameRunning,         // the game runs, or the running processes cannot be listed:
                         // nothing touched
    WriteRefused,        // the save or backup folder refused a new file: nothing touched
    FolderBusy,          // another command holds the save folder: nothing touched
};

const char* toString(RunOutcome outcome);  // "declined", "folder-missing", ...

struct RunReport {
    RunOutcome outcome = RunOutcome::Declined;
    std::string saveDirectory;      // the folder text as given
    std::string pattern;            // the search pattern built from it
    std::vector<SaveResult> saves;  // in the order they were handled
    texts::Message closing;         // what announceEnd was given; empty if not called
    // Completed, and every save synchronised (confirmed on disk) or unchanged.
    bool success = false;
    std::string backupSet;  // the run's backup set folder; empty when none was made
    // The saves a stop left untouched, in order: after an interruption those
    // not begun, after a file error the save it stopped at and those after it.
    std::vector<std::string> notReached;
    bool dryRun = false;           // a check: it wrote no save
    texts::Message restoreAdvice;  // from SyncSettings
    // FolderBusy: the other command that holds the folder, as far as it has
    // said (an empty program: unknown).
    platform::LockHolder folderHolder;

    // A file error that stopped the run: the save being handled, the
    // system's code and its own text for it, and the error for the player
    // (operation, path, system text: platform::errorText).
    std::string errorSavePath;
    int errorCode = 0;            // the system's error code (errno, GetLastError), or 0
    std::string errorSystemText;  // the system's own text for it, as it gives it; empty for 0
    texts::Message errorReason;
    // When the error was the game starting during the run: the game, as
    // GameDescription names it. The save at which the run stopped and every
    // later one are then in notReached.
    texts::Message startedGame;
    // The closing message of the stop, for the window (no announceEnd is
    // given): where and why it stopped, then the saves handled before it that
    // were not synchronised and where the backup set is.
    texts::Message errorClosing;

    std::size_t count(SaveStatus status) const;
    // The saves synchronised whose write-back could not be confirmed on disk.
    std::size_t unconfirmed() const;
};

// How long a stop waits for the codec work of the saves in flight before
// it drops them (they are then reported not reached, and left as they are).
inline constexpr std::chrono::milliseconds kStopGrace{3'000};

// The run over the save folder named by `saveDirectoryText` (taken as it is,
// not trimmed): every save read in name order, the codec work done by
// `computer` (several saves at once where it can), and each save committed
// in that order. Results, messages and the report are those of a run that
// handles one save after the other. The question comes after the refusals
// that need no answer (no such folder, no save, the game running, the folder
// held by another command, a folder that refuses writing). With
// `settings.makeBackups` (and not a dry run) the run keeps its backup set in
// the save folder. A platform::FileError stops the run at that save: later
// saves are not touched and no closing message is given; the report carries
// the error for the front end to show. One exception: an error of a file
// another program still held after the wait for it (heldByAnother; all file
// calls of one save share one wait of about ten seconds) fails that save
// alone, with the error as its reason, and the run goes on.
RunReport RunSynchronisation(const std::string& saveDirectoryText, UserInterface& ui,
                             const SyncSettings& settings, SaveComputer& computer);

// The first line of the closing message for a run whose saves were all
// handled: the completion message alone when every save was synchronised or
// already up to date, otherwise a message with the numbers that were skipped
// and failed.
texts::Message CompletionMessage(const std::vector<SaveResult>& saves);

// A check's summary, in the words of the window's check: how many saves need
// a sync, are up to date, would be skipped, cannot be synchronised.
texts::Message CheckSummaryMessage(const std::vector<SaveResult>& saves);

// Why a save was skipped or failed, without the save's path: its reason
// with every occurrence of the path taken out. For lists that name the save
// by its file name beside the reason; the JSON report keeps the message.
texts::Message SaveReason(const SaveResult& result);

// The whole closing message: CompletionMessage, or for a check whose saves
// were all handled CheckSummaryMessage (for a run that a file error
// stopped: where and why it stopped); then, when there is more to say, the
// save folder once, the saves that were not synchronised by file name with
// their reasons (at most kListedProblems of them, then how many more), the
// saves synchronised that could not be confirmed on disk, the saves an
// interruption did not reach, and where in the save folder the
// backup set is and how to restore it.
inline constexpr std::size_t kListedProblems = 10;
texts::Message ClosingMessage(const RunReport& report);

// Name order, whatever order the system lists a folder in: ASCII letters
// without case, then byte for byte. Runs take saves in it, and the lists a
// player reads show them in it.
bool InNameOrder(const std::string& a, const std::string& b);

}  // namespace tw::sync

// The synchronisation run over one save folder.
#include "run/synchronisation_run.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "backup/backup_session.h"
#include "backup/folder_lock.h"
#include "platform/platform.h"
#include "run/copying_thread.h"
#include "run/run_safeguards.h"
#include "sync/save_job.h"
#include "sync/scenario_cache.h"
#include "workers/save_computer.h"

namespace tw::sync {

namespace {

using texts::Message;
using texts::MessageId;

constexpr const char* kSaveWildcard = "*.n14";

// The folder as the search used it: the pattern without its wildcard.
std::string searchedFolder(const std::string& pattern) {
    return pattern.substr(0, pattern.size() - std::char_traits<char>::length(kSaveWildcard));
}

// The search for the saves. Empty when the run ends here (the report then
// says why). The saves in name order; with `only`, the saves of the folder
// with those file names.
std::optional<std::vector<std::string>> findSaves(
    RunReport& report, UserInterface& ui,
    const std::optional<std::set<std::string>>& only = std::nullopt) {
    report.pattern = BuildSearchPattern(report.saveDirectory, platform::kSeparator);
    std::vector<std::string> saves;
    try {
        for (platform::DirectoryEntry& entry : platform::findFiles(report.pattern)) {
            if (!entry.isDirectory && IsSaveFileName(entry.name) &&
                (!only || only->contains(entry.name)))
                saves.push_back(std::move(entry.fullPath));
        }
    } catch (const platform::FileError& error) {
        // A listing that failed, even part-way, says nothing about the saves
        // it did not reach: the run touches none.
        report.outcome = RunOutcome::FolderUnreadable;
        report.closing = Message(MessageId::FolderUnreadable,
                                 {report.saveDirectory, platform::errorText(error)});
        ui.announceEnd(report.closing, false);
        return std::nullopt;
    }
    if (!saves.empty()) {
        std::sort(saves.begin(), saves.end(), InNameOrder);
        return saves;
    }

    const std::string folder = searchedFolder(report.pattern);
    report.outcome =
        platform::isDirectory(folder) ? RunOutcome::NoSaves : RunOutcome::FolderMissing;
    report.closing = Message(
        report.outcome == RunOutcome::NoSaves ? MessageId::NoSaves : MessageId::FolderMissing,
        {report.saveDirectory});
    ui.announceEnd(report.closing, false);
    return std::nullopt;
}

// The backup question, asked once every refusal that needs no answer has
// been made: the player is never asked about a run that cannot happen.
bool confirmed(RunReport& report, UserInterface& ui) {
    if (ui.confirmRun()) return true;
    report.outcome = RunOutcome::Declined;
    return false;
}

// The run ends before it starts, with the player told why.
bool refuse(RunReport& report, UserInterface& ui, RunOutcome outcome, Message message) {
    report.outcome = outcome;
    report.closing = std::move(message);
    ui.announceEnd(report.closing, false);
    return false;
}

// Before anything is written: the game must not run. False, with the player
// told why, when it does.
bool gameNotRunning(RunReport& report, UserInterface& ui, const SyncSettings& settings) {
    if (!settings.gameWatch) return true;
    // A list of processes that cannot be taken refuses the run as the game
    // would: nobody can tell that the game is not running.
    try {
        const auto game = settings.gameWatch->runningGame();
        return !game || refuse(report, ui, RunOutcome::GameRunning, GameRunningMessage(*game));
    } catch (const platform::FileError& error) {
        return refuse(report, ui, RunOutcome::GameRunning, GameUnknownMessage(error));
    }
}

// The folders a run writes in: the save folder, and the backup folder once
// there is one and backups are kept.
std::vector<std::string> foldersToWrite(const RunReport& report, bool keepsBackups) {
    std::vector<std::string> folders = {searchedFolder(report.pattern)};
    const std::string backupRoot =
        platform::withSeparator(report.saveDirectory) + backup::kBackupFolderName;
    if (keepsBackups && platform::isDirectory(backupRoot)) folders.push_back(backupRoot);
    return folders;
}

// Before the first save is touched: the folders must take a new file. False,
// with the player told why, when the run must not go on.
bool foldersTakeWriting(RunReport& report, UserInterface& ui, bool keepsBackups) {
    Message refusal = WriteCheckMessage(foldersToWrite(report, keepsBackups));
    return refusal.empty() || refuse(report, ui, RunOutcome::WriteRefused, std::move(refusal));
}

// The save folder's lock, taken before the write check (whose temporary
// files, like every sweep of them, must meet no other live writer) and
// before any save is read. Null, with the player told why, when the run must
// not go on: another command holds the folder, or (not in a dry run) the
// lock file cannot be made; the write check then says which folder refused
// what. A dry run that cannot make the lock file goes on without it: it
// writes nothing.
std::optional<std::unique_ptr<platform::FileLock>> holdSaveFolder(RunReport& report,
                                                                  UserInterface& ui, bool dryRun,
                                                                  bool keepsBackups) {
    const std::string folder = searchedFolder(report.pattern);
    try {
        backup::SaveFolderLock taken = backup::LockSaveFolder(folder);
        if (taken.held()) return std::move(taken.lock);
        report.folderHolder = taken.holder;
        refuse(report, ui, RunOutcome::FolderBusy,
               backup::FolderBusyMessage(report.saveDirectory, taken.holder));
    } catch (const platform::FileError& error) {
        if (dryRun) return std::unique_ptr<platform::FileLock>();
        Message refusal = WriteCheckMessage(foldersToWrite(report, keepsBackups));
        if (refusal.empty())
            refusal = WriteRefusedMessage(
                platform::withSeparator(folder) + backup::kBackupFolderName, error);
        refuse(report, ui, RunOutcome::WriteRefused, std::move(refusal));
    }
    return std::nullopt;
}

// Whether a file error fails its save and the run goes on, or stops the run.
// A file another program still held after the wait for it (a scanner, a
// cloud client, the game) concerns that one save: it is reported failed,
// naming the holder where the system can. Every other error (the disk full,
// the folder refused, a file that cannot be read at all) concerns the folder
// or leaves it unknown what more would do: the run stops there.
bool failsOnlyItsSave(const platform::FileError& error) { return error.heldByAnother(); }

// The result of a save that a file error failed.
SaveResult failedByFileError(const std::string& savePath, const platform::FileError& error) {
    SaveResult result;
    result.path = savePath;
    result.status = SaveStatus::Failed;
    result.reason = platform::errorText(error);
    return result;
}

// The result of a save that ran out of memory: a huge save, or a codec that
// allocated without bound. It fails alone; what it held is let go.
SaveResult failedOutOfMemory(const std::string& savePath) {
    SaveResult result;
    result.path = savePath;
    result.status = SaveStatus::Failed;
    result.reason = Message(MessageId::WorkerOutOfMemory, {savePath});
    return result;
}

void stopAtFileError(RunReport& report, const std::string& savePath,
                     const platform::FileError& error) {
    report.outcome = RunOutcome::StoppedByFileError;
    report.errorSavePath = savePath;
    report.errorCode = error.code();
    if (error.code() != 0) report.errorSystemText = platform::systemErrorText(error.code());
    report.errorReason = platform::errorText(error);
    report.errorClosing = Message(MessageId::StoppedByFileError, {savePath, report.errorReason});
}

// A file error stopped the run at saves[first]: that save and every one
// after it stay as they were.
void notReachedFrom(RunReport& report, const std::vector<std::string>& saves, std::size_t first) {
    for (std::size_t i = first; i < saves.size(); ++i) report.notReached.push_back(saves[i]);
}

// The end of a run whose saves were all handled, or that the player stopped.
void announceEnd(RunReport& report, UserInterface& ui) {
    report.success = report.outcome == RunOutcome::Completed &&
                     report.count(SaveStatus::Skipped) == 0 &&
                     report.count(SaveStatus::Failed) == 0 && report.unconfirmed() == 0;
    report.closing = ClosingMessage(report);
    ui.announceEnd(report.closing, report.success);
}

// The saves of a run after its safeguards: read ahead and handed to the
// codec, then committed one after the other in the folder's order. With
// backups, the copy of the next save into the set is made on the copying
// thread while a save is committed (once its codec result is back and the
// set has its name); its commit then only names it. Fills the run's report
// and announces its end.
class CommitLoop {
  public:
    CommitLoop(RunReport& report, UserInterface& ui, const SyncSettings& settings,
               const std::vector<std::string>& saves, SaveComputer& codecWork,
               backup::BackupSession* backups)
        : report_(report),
          ui_(ui),
          settings_(settings),
          saves_(saves),
          codecWork_(codecWork),
          backups_(backups),
          dropPending_{codecWork} {}

    void run() {
        for (std::size_t committed = 0; committed < saves_.size(); ++committed) {
            readAhead();
            if (inFlight_.empty()) {
                // Stopped by the player before this save was read.
                interruptedFrom(committed);
                return;
            }
            if (!commitNext(committed)) return;
        }
        finish(RunOutcome::Completed);
        announceEnd(report_, ui_);
    }

  private:
    // A save read and handed to the codec ahead of the commit. A save whose
    // files could not be read carries its error; unless another program held
    // them (the save then fails alone), it ends the read-ahead: the run stops
    // there, and nothing after it is read. Reading and committing the save
    // share one wait for files other programs hold, and so does its copy
    // made ahead. Its codec result, once taken ahead of its commit.
    struct InFlight {
        std::size_t index;
        PreparedSave prepared;
        std::optional<platform::FileError> error;
        platform::HeldFileWait wait;
        std::optional<ComputedSave> computed;
    };

    // Jobs borrow the bytes held in `inFlight_`: whatever ends the run early,
    // including an exception, the codec side lets go of them first.
    struct DropPendingOnExit {
        SaveComputer& codecWork;
        ~DropPendingOnExit() { codecWork.discardPending(); }
    };

    // Reads saves ahead, oldest first, while the codec has room; a stop ends
    // reading ahead at once.
    void readAhead() {
        if (!readAheadStopped_ && ui_.stopRequested()) readAheadStopped_ = true;
        while (!readAheadStopped_ && nextToRead_ < saves_.size() &&
               inFlight_.size() < codecWork_.capacity() + 1) {
            InFlight item{nextToRead_, {}, std::nullopt, {}, std::nullopt};
            try {
                const platform::HeldFileWaitScope waitForHolders(item.wait);
                item.prepared =
                    PrepareSave(saves_[nextToRead_], settings_.gameDirectory, settings_.dryRun);
                // The job borrows the prepared bytes; moving the prepared save
                // into the queue keeps them where they are.
                // A save kept in the backup set gets its digests made by the
                // codec side, which holds its bytes anyway.
                if (item.prepared.needsCodec())
                    codecWork_.submit(item.prepared.job(backups_ != nullptr && !settings_.dryRun));
            } catch (const platform::FileError& error) {
                item.error = error;
                if (!failsOnlyItsSave(error)) readAheadStopped_ = true;
            } catch (const std::bad_alloc&) {
                item.prepared = PreparedSave{};
                item.prepared.savePath = saves_[nextToRead_];
                item.prepared.decided = failedOutOfMemory(saves_[nextToRead_]);
            }
            inFlight_.push_back(std::move(item));
            ++nextToRead_;
        }
    }

    // Commits the oldest save in flight. False when the run ended there (its
    // report is then complete).
    bool commitNext(std::size_t committed) {
        InFlight& item = inFlight_.front();
        const std::string& path = saves_[item.index];
        // A stop whose grace is over leaves this save and every later one
        // as they are, however far their codec work has come.
        if (graceOver()) {
            interruptedFrom(item.index);
            return false;
        }
        ui_.saveStarting(path, item.index, saves_.size());
        if (item.error) {
            if (!failsOnlyItsSave(*item.error)) return stopByFileError(path, *item.error);
            return finishSave(failedByFileError(path, *item.error), committed);
        }
        // Its copy made ahead, if any, is done with its bytes and its result
        // before they move on.
        std::optional<backup::CopyOutcome> copied;
        if (copier_.holds(item.index)) copied = copier_.take();
        std::optional<ComputedSave> computed = std::move(item.computed);
        if (!computed) {
            computed = item.prepared.needsCodec() ? codecWork_.takeNext(graceOver_)
                                                  : ComputedSave{*item.prepared.decided, {}};
        }
        // The grace is over: this save and every later one stay as they are
        // (the workers busy with them are ended as the run returns).
        if (!computed) {
            interruptedFrom(item.index);
            return false;
        }
        // The next save's copy is made while this one is committed.
        copyNextAhead();
        // The game may have started since the last look.
        if (settings_.gameWatch && !settings_.dryRun &&
            computed->result.status == SaveStatus::Synchronised) {
            std::optional<platform::RunningProcess> game;
            try {
                game = settings_.gameWatch->runningGame();
            } catch (const platform::FileError& error) {
                return stopByFileError(path, GameUnknownError(path, error));
            }
            if (game) return stopByGameStarted(item.index, *game);
        }
        SaveResult result;
        try {
            const platform::HeldFileWaitScope waitForHolders(item.wait);
            result = CommitSave(item.prepared, std::move(*computed), settings_.dryRun, backups_,
                                ui_, copied ? &*copied : nullptr);
        } catch (const platform::FileError& error) {
            if (!failsOnlyItsSave(error)) return stopByFileError(path, error);
            result = failedByFileError(path, error);
        } catch (const std::bad_alloc&) {
            result = failedOutOfMemory(path);
        }
        // The commit showed the player a message and waited for it. A stop
        // asked for meanwhile was asked for before the run could see it,
        // possibly long ago: its grace is over, and no further save is
        // written.
        if (!item.prepared.missingMarkers.empty() && ui_.stopRequested())
            graceEnds_ = std::chrono::steady_clock::now();
        return finishSave(std::move(result), committed);
    }

    // Starts the copy of the save after the one being committed on the
    // copying thread, when it will be replaced: its codec result is back
    // already (the commit never waits for it) and synchronised, and the set
    // has its name. The copy changes no save, so it may be made before this
    // save's safeguards pass; a copy whose save is then not committed is
    // removed (dropped with the copying thread's outcome).
    void copyNextAhead() {
        if (!backups_ || settings_.dryRun || graceEnds_ || inFlight_.size() < 2 ||
            !backups_->takesCopiesAhead())
            return;
        InFlight& next = inFlight_[1];
        if (next.error || !next.prepared.needsCodec() || !next.prepared.status || next.computed)
            return;
        try {
            next.computed = codecWork_.takeNext([] { return true; });
            if (!next.computed || next.computed->result.status != SaveStatus::Synchronised) return;
            copier_.start(next.index, [this, &next] {
                const platform::HeldFileWaitScope waitForHolders(next.wait);
                return CopySaveAhead(next.prepared, *next.computed, *backups_);
            });
        } catch (const std::bad_alloc&) {
            // The copy is made as the save is committed.
        } catch (const std::system_error&) {
            // No thread for it: the same.
        }
    }

    // The oldest save in flight is done with `result`. Always true.
    bool finishSave(SaveResult result, std::size_t committed) {
        report_.saves.push_back(std::move(result));
        inFlight_.pop_front();
        ui_.saveFinished(report_.saves.back(), committed, saves_.size());
        return true;
    }

    // A stop gives the saves in flight kStopGrace to come back from the
    // codec; those still out then are dropped, so a hung codec cannot hold
    // the stop for its whole time limit.
    bool graceOver() {
        if (!graceEnds_ && ui_.stopRequested())
            graceEnds_ = std::chrono::steady_clock::now() + kStopGrace;
        return graceEnds_ && std::chrono::steady_clock::now() >= *graceEnds_;
    }

    void finish(RunOutcome outcome) {
        // A copy made ahead for a save the run does not reach goes first.
        copier_.drop();
        report_.outcome = outcome;
        if (backups_) report_.backupSet = backups_->setPath();
    }

    // The player stopped the run: the saves from `first` on were not reached.
    void interruptedFrom(std::size_t first) {
        for (std::size_t i = first; i < saves_.size(); ++i) report_.notReached.push_back(saves_[i]);
        finish(RunOutcome::Interrupted);
        announceEnd(report_, ui_);
    }

    // The game started before the save at `index` was replaced: that save
    // and every later one stay as they are. Always false.
    bool stopByGameStarted(std::size_t index, const platform::RunningProcess& game) {
        report_.startedGame = GameDescription(game);
        for (std::size_t i = index; i < saves_.size(); ++i) report_.notReached.push_back(saves_[i]);
        return stopByFileError(saves_[index], GameStartedError(saves_[index], game));
    }

    // A file error stops the run at this save; work done ahead is dropped
    // (by dropPending_, as the run returns). Always false.
    bool stopByFileError(const std::string& savePath, const platform::FileError& error) {
        stopAtFileError(report_, savePath, error);
        finish(RunOutcome::StoppedByFileError);
        report_.errorClosing = ClosingMessage(report_);
        // The message above names the save it stopped at by the error; a
        // stop for the game has listed the saves it did not reach already.
        if (report_.notReached.empty()) {
            const auto at = std::find(saves_.begin(), saves_.end(), savePath);
            notReachedFrom(report_, saves_, static_cast<std::size_t>(at - saves_.begin()));
        }
        return false;
    }

    RunReport& report_;
    UserInterface& ui_;
    const SyncSettings& settings_;
    const std::vector<std::string>& saves_;
    SaveComputer& codecWork_;
    backup::BackupSession* backups_;
    std::deque<InFlight> inFlight_;
    std::size_t nextToRead_ = 0;
    bool readAheadStopped_ = false;
    std::optional<std::chrono::steady_clock::time_point> graceEnds_;
    const std::function<bool()> graceOver_ = [this] { return graceOver(); };
    // The copies made ahead, of bytes held in inFlight_: after it, so that
    // it ends first.
    CopyingThread copier_;
    // Last, so that it runs first as the loop ends, while inFlight_ still
    // holds the bytes the jobs borrow.
    DropPendingOnExit dropPending_;
};

}  // namespace

std::string BuildSearchPattern(const std::string& saveDirectory, char separator) {
    std::string pattern = saveDirectory;
    if (pattern.empty() || pattern.back() != separator) pattern += separator;
    pattern += kSaveWildcard;
    return pattern;
}

bool IsSaveFileName(const std::string& name) {
    static constexpr std::string_view kEnding = ".n14";
    if (name.size() < kEnding.size()) return false;
    const std::string_view tail = std::string_view(name).substr(name.size() - kEnding.size());
    return std::equal(tail.begin(), tail.end(), kEnding.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

const char* toString(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Declined:
            return "declined";
        case RunOutcome::FolderMissing:
            return "folder-missing";
        case RunOutcome::FolderUnreadable:
            return "folder-unreadable";
        case RunOutcome::NoSaves:
            return "no-saves";
        case RunOutcome::Completed:
            return "completed";
        case RunOutcome::StoppedByFileError:
            return "stopped-by-file-error";
        case RunOutcome::Interrupted:
            return "interrupted";
        case RunOutcome::GameRunning:
            return "game-running";
        case RunOutcome::WriteRefused:
            return "write-refused";
        case RunOutcome::FolderBusy:
            return "folder-busy";
    }
    return "unknown";
}

std::size_t RunReport::count(SaveStatus status) const {
    return static_cast<std::size_t>(std::count_if(
        saves.begin(), saves.end(), [status](const SaveResult& r) { return r.status == status; }));
}

std::size_t RunReport::unconfirmed() const {
    return static_cast<std::size_t>(std::count_if(
        saves.begin(), saves.end(), [](const SaveResult& r) { return r.writeUnconfirmed; }));
}

Message CompletionMessage(const std::vector<SaveResult>& saves) {
    std::size_t skipped = 0, failed = 0;
    for (const SaveResult& r : saves) {
        if (r.status == SaveStatus::Skipped) ++skipped;
        if (r.status == SaveStatus::Failed) ++failed;
    }
    if (skipped == 0 && failed == 0) return Message(MessageId::Completion);
    return Message(
        MessageId::CompletionWithProblems,
        {Message::number(saves.size()), Message::number(skipped), Message::number(failed)});
}

Message CheckSummaryMessage(const std::vector<SaveResult>& saves) {
    std::size_t counts[4] = {};
    for (const SaveResult& r : saves) {
        switch (r.status) {
            case SaveStatus::Synchronised:
                ++counts[0];
                break;
            case SaveStatus::Unchanged:
                ++counts[1];
                break;
            case SaveStatus::Skipped:
                ++counts[2];
                break;
            case SaveStatus::Failed:
                ++counts[3];
                break;
        }
    }
    return Message(
        MessageId::CheckSummary,
        {Message::number(saves.size()), Message::number(counts[0]), Message::number(counts[1]),
         Message::number(counts[2]), Message::number(counts[3])});
}

Message SaveReason(const SaveResult& result) {
    return Message(MessageId::ReasonWithoutPath, {result.reason, result.path});
}

namespace {

// The closing message's first line: how the run ended.
Message firstLine(const RunReport& report) {
    if (report.outcome == RunOutcome::Interrupted) {
        return Message(MessageId::RunInterrupted, {Message::number(report.saves.size()),
                                                   Message::number(report.notReached.size())});
    }
    if (report.outcome == RunOutcome::StoppedByFileError && !report.startedGame.empty())
        return Message(MessageId::StoppedByGameStarted,
                       {platform::fileNameOf(report.errorSavePath), report.startedGame});
    if (report.outcome == RunOutcome::StoppedByFileError)
        return Message(MessageId::StoppedByFileError, {report.errorSavePath, report.errorReason});
    // A check synchronised nothing: it says what a run would do.
    if (report.dryRun) return CheckSummaryMessage(report.saves);
    return CompletionMessage(report.saves);
}

// The saves skipped or failed, by file name with their reasons without the
// path; at most kListedProblems of them, then how many more.
void addProblems(const RunReport& report, std::vector<Message>& details) {
    std::vector<const SaveResult*> problems;
    for (const SaveResult& r : report.saves) {
        if (r.status == SaveStatus::Skipped || r.status == SaveStatus::Failed)
            problems.push_back(&r);
    }
    if (problems.empty()) return;
    details.emplace_back(MessageId::ClosingNotSynchronised);
    const std::size_t listed = std::min(problems.size(), kListedProblems);
    for (std::size_t i = 0; i < listed; ++i) {
        const SaveResult& r = *problems[i];
        details.emplace_back(r.status == SaveStatus::Skipped ? MessageId::ClosingSkippedSave
                                                             : MessageId::ClosingFailedSave,
                             std::vector<Message>{platform::fileNameOf(r.path)});
        if (!r.reason.empty())
            details.emplace_back(MessageId::ClosingReason, std::vector<Message>{SaveReason(r)});
    }
    if (problems.size() > listed) {
        details.emplace_back(MessageId::ClosingMoreNotSynchronised,
                             std::vector<Message>{Message::number(problems.size() - listed)});
    }
}

// The saves synchronised whose write-back the system could not confirm on
// disk, by file name with the reason; at most kListedProblems of them.
void addUnconfirmed(const RunReport& report, std::vector<Message>& details) {
    std::size_t listed = 0;
    for (const SaveResult& r : report.saves) {
        if (!r.writeUnconfirmed) continue;
        if (listed++ == 0) details.emplace_back(MessageId::ClosingUnconfirmed);
        if (listed > kListedProblems) continue;
        details.emplace_back(MessageId::ClosingUnconfirmedSave,
                             std::vector<Message>{platform::fileNameOf(r.path)});
        details.emplace_back(MessageId::ClosingReason, std::vector<Message>{SaveReason(r)});
    }
    if (listed > kListedProblems) {
        details.emplace_back(MessageId::ClosingMoreNotReached,
                             std::vector<Message>{Message::number(listed - kListedProblems)});
    }
}

// Saves by file name under `heading`: at most kListedProblems of them, then
// how many more.
void addSaveList(MessageId heading, const std::vector<std::string>& paths,
                 std::vector<Message>& details) {
    if (paths.empty()) return;
    details.emplace_back(heading);
    const std::size_t listed = std::min(paths.size(), kListedProblems);
    for (std::size_t i = 0; i < listed; ++i)
        details.push_back(Message::joined({"\n", platform::fileNameOf(paths[i])}));
    if (paths.size() > listed) {
        details.emplace_back(MessageId::ClosingMoreNotReached,
                             std::vector<Message>{Message::number(paths.size() - listed)});
    }
}

// After a stop by the player: the saves it reached, then those it did not.
void addNotReached(const RunReport& report, std::vector<Message>& details) {
    if (report.outcome == RunOutcome::Interrupted) {
        std::vector<std::string> reached;
        for (const SaveResult& r : report.saves) reached.push_back(r.path);
        addSaveList(MessageId::ClosingReached, reached, details);
    }
    addSaveList(MessageId::ClosingNotReached, report.notReached, details);
}

// The saves whose read-only mark the run cleared.
void addReadOnlyCleared(const RunReport& report, std::vector<Message>& details) {
    std::vector<std::string> cleared;
    for (const SaveResult& r : report.saves)
        if (r.readOnlyCleared) cleared.push_back(r.path);
    addSaveList(MessageId::ClosingReadOnlyCleared, cleared, details);
}

// Where in the save folder the run's backup set is, and how to restore it.
void addBackupSet(const RunReport& report, std::vector<Message>& details) {
    if (report.backupSet.empty()) return;
    Message set = std::string(backup::kBackupFolderName) + platform::kSeparator +
                  platform::fileNameOf(report.backupSet);
    details.emplace_back(MessageId::ClosingBackupSet,
                         std::vector<Message>{std::move(set), report.restoreAdvice});
}

}  // namespace

Message ClosingMessage(const RunReport& report) {
    std::vector<Message> text = {firstLine(report)};
    // What follows names the save folder once; the saves are named by their
    // file names.
    std::vector<Message> details;
    addProblems(report, details);
    addUnconfirmed(report, details);
    addNotReached(report, details);
    addReadOnlyCleared(report, details);
    addBackupSet(report, details);
    if (!details.empty()) {
        text.emplace_back(MessageId::ClosingSaveFolder, std::vector<Message>{report.saveDirectory});
        for (Message& detail : details) text.push_back(std::move(detail));
    }
    return Message::joined(std::move(text));
}

RunReport RunSynchronisation(const std::string& saveDirectoryText, UserInterface& ui,
                             const SyncSettings& settings, SaveComputer& computer) {
    RunReport report;
    report.saveDirectory = saveDirectoryText;
    report.dryRun = settings.dryRun;
    report.restoreAdvice = settings.restoreAdvice;
    const auto found = findSaves(report, ui, settings.onlySaves);
    if (!found) return report;

    const bool keepsBackups = settings.backups || (settings.makeBackups && !settings.dryRun);
    if (!settings.dryRun && !gameNotRunning(report, ui, settings)) return report;
    // One writer at a time: from here to the end of the run no other
    // command reads or writes this folder, nor sweeps its temporary files.
    const auto folderLock = holdSaveFolder(report, ui, settings.dryRun, keepsBackups);
    if (!folderLock) return report;
    if (!settings.dryRun && !foldersTakeWriting(report, ui, keepsBackups)) return report;
    if (!confirmed(report, ui)) return report;
    std::optional<backup::BackupSession> ownBackups;
    backup::BackupSession* backups = settings.backups;
    if (!backups && keepsBackups) backups = &ownBackups.emplace(saveDirectoryText);

    CommitLoop(report, ui, settings, *found, computer, backups).run();
    return report;
}

// Name order, whatever order the system lists a folder in: ASCII letters
// without case, then byte for byte (the saves of one folder differ only in
// their names).
bool InNameOrder(const std::string& a, const std::string& b) {
    auto lower = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u;
    };
    auto less = [&](char x, char y) { return lower(x) < lower(y); };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), less)) return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), less)) return false;
    return a < b;
}

}  // namespace tw::sync

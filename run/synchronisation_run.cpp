// The synchronisation run over one save folder.
#include "run/synchronisation_run.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string_view>

#include "backup/backup_session.h"
#include "platform/platform.h"
#include "run/run_safeguards.h"
#include "sync/save_job.h"
#include "sync/scenario_cache.h"
#include "workers/save_computer.h"

namespace tw::sync {

namespace {

using texts::Message;
using texts::MessageId;

constexpr const char* kSaveWildcard = "*.n14";

// The closing message and its Chinese text, for a report and the front end.
void setClosing(RunReport& report, Message closing) {
    report.closingMessage = texts::Chinese(closing);
    report.closing = std::move(closing);
}

// The folder as the search used it: the pattern without its wildcard.
std::string searchedFolder(const std::string& pattern) {
    return pattern.substr(0, pattern.size() - std::char_traits<char>::length(kSaveWildcard));
}

// The part of a run before the first save: the question and the search. Empty
// when the run ends here (the report then says why). With `only`, the saves
// of the folder with those file names, still in the folder's order.
std::optional<std::vector<std::string>> findSaves(
    RunReport& report, UserInterface& ui,
    const std::optional<std::set<std::string>>& only = std::nullopt) {
    if (!ui.confirmRun()) {
        report.outcome = RunOutcome::Declined;
        return std::nullopt;
    }
    report.pattern = BuildSearchPattern(report.saveDirectory, platform::kSeparator);
    std::vector<std::string> saves;
    for (platform::DirectoryEntry& entry : platform::findFiles(report.pattern)) {
        if (!entry.isDirectory && IsSaveFileName(entry.name) &&
            (!only || only->contains(entry.name)))
            saves.push_back(std::move(entry.fullPath));
    }
    if (!saves.empty()) return saves;

    const std::string folder = searchedFolder(report.pattern);
    report.outcome =
        platform::isDirectory(folder) ? RunOutcome::NoSaves : RunOutcome::FolderMissing;
    setClosing(report,
               Message(report.outcome == RunOutcome::NoSaves ? MessageId::NoSaves
                                                             : MessageId::FolderMissing,
                       {report.saveDirectory}));
    ui.announceEnd(report.closing, false);
    return std::nullopt;
}

// Before the first save is touched: the game must not run, and the save
// folder (and the backup folder, once there is one) must take a new file.
// False, with the player told why, when the run must not go on.
bool readyToWrite(RunReport& report, UserInterface& ui, const SyncSettings& settings,
                  bool keepsBackups) {
    if (settings.gameWatch) {
        // A list of processes that cannot be taken refuses the run as the
        // game would: nobody can tell that the game is not running.
        try {
            if (const auto game = settings.gameWatch->runningGame()) {
                report.outcome = RunOutcome::GameRunning;
                setClosing(report, GameRunningMessage(*game));
            }
        } catch (const platform::FileError& error) {
            report.outcome = RunOutcome::GameRunning;
            setClosing(report, GameUnknownMessage(error));
        }
    }
    if (report.closing.empty()) {
        std::vector<std::string> folders = {searchedFolder(report.pattern)};
        const std::string backupRoot =
            platform::withSeparator(report.saveDirectory) + backup::kBackupFolderName;
        if (keepsBackups && platform::isDirectory(backupRoot)) folders.push_back(backupRoot);
        if (Message refused = WriteCheckMessage(folders); !refused.empty()) {
            report.outcome = RunOutcome::WriteRefused;
            setClosing(report, std::move(refused));
        }
    }
    if (report.closing.empty()) return true;
    ui.announceEnd(report.closing, false);
    return false;
}

void stopAtFileError(RunReport& report, const std::string& savePath,
                     const platform::FileError& error) {
    report.outcome = RunOutcome::StoppedByFileError;
    report.errorSavePath = savePath;
    report.errorText = error.what();
    report.errorReason = platform::errorText(error);
    report.errorMessage = texts::Chinese(
        Message(MessageId::StoppedByFileError, {savePath, report.errorReason}));
}

// The end of a run whose saves were all handled, or that the player stopped.
void announceEnd(RunReport& report, UserInterface& ui) {
    report.success = report.outcome == RunOutcome::Completed &&
                     report.count(SaveStatus::Skipped) == 0 &&
                     report.count(SaveStatus::Failed) == 0;
    setClosing(report, ClosingMessage(report));
    ui.announceEnd(report.closing, report.success);
}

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
    }
    return "unknown";
}

std::size_t RunReport::count(SaveStatus status) const {
    return static_cast<std::size_t>(std::count_if(
        saves.begin(), saves.end(), [status](const SaveResult& r) { return r.status == status; }));
}

Message CompletionMessage(const std::vector<SaveResult>& saves) {
    std::size_t skipped = 0, failed = 0;
    for (const SaveResult& r : saves) {
        if (r.status == SaveStatus::Skipped) ++skipped;
        if (r.status == SaveStatus::Failed) ++failed;
    }
    if (skipped == 0 && failed == 0) return Message(MessageId::Completion);
    return Message(MessageId::CompletionWithProblems,
                   {Message::number(saves.size()), Message::number(skipped),
                    Message::number(failed)});
}

Message SaveReason(const SaveResult& result) {
    return Message(MessageId::ReasonWithoutPath, {result.reason, result.path});
}

Message ClosingMessage(const RunReport& report) {
    std::vector<Message> text;
    if (report.outcome == RunOutcome::Interrupted) {
        text.emplace_back(MessageId::RunInterrupted,
                          std::vector<Message>{Message::number(report.saves.size()),
                                               Message::number(report.notReached.size())});
    } else if (report.outcome == RunOutcome::StoppedByFileError) {
        text.emplace_back(MessageId::StoppedByFileError,
                          std::vector<Message>{report.errorSavePath, report.errorReason});
    } else {
        text.push_back(CompletionMessage(report.saves));
    }
    // What follows names the save folder once; the saves are named by their
    // file names, their reasons without the path.
    std::vector<Message> details;
    std::vector<const SaveResult*> problems;
    for (const SaveResult& r : report.saves) {
        if (r.status == SaveStatus::Skipped || r.status == SaveStatus::Failed)
            problems.push_back(&r);
    }
    if (!problems.empty()) {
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
    if (!report.notReached.empty()) {
        details.emplace_back(MessageId::ClosingNotReached);
        const std::size_t listed = std::min(report.notReached.size(), kListedProblems);
        for (std::size_t i = 0; i < listed; ++i)
            details.push_back(Message::joined({"\n", platform::fileNameOf(report.notReached[i])}));
        if (report.notReached.size() > listed) {
            details.emplace_back(
                MessageId::ClosingMoreNotReached,
                std::vector<Message>{Message::number(report.notReached.size() - listed)});
        }
    }
    if (!report.backupSet.empty()) {
        details.emplace_back(MessageId::ClosingBackupSet,
                             std::vector<Message>{std::string(backup::kBackupFolderName) +
                                                  platform::kSeparator +
                                                  platform::fileNameOf(report.backupSet)});
    }
    if (!details.empty()) {
        text.emplace_back(MessageId::ClosingSaveFolder, std::vector<Message>{report.saveDirectory});
        for (Message& detail : details) text.push_back(std::move(detail));
    }
    return Message::joined(std::move(text));
}

RunReport RunSynchronisation(const std::string& saveDirectoryText, UserInterface& ui,
                             const SaveSynchroniser& synchronise) {
    RunReport report;
    report.saveDirectory = saveDirectoryText;
    const auto saves = findSaves(report, ui);
    if (!saves) return report;

    for (std::size_t i = 0; i < saves->size(); ++i) {
        ui.saveStarting((*saves)[i], i, saves->size());
        try {
            report.saves.push_back(synchronise((*saves)[i]));
        } catch (const platform::FileError& error) {
            stopAtFileError(report, (*saves)[i], error);
            return report;
        }
        ui.saveFinished(report.saves.back(), i, saves->size());
    }
    report.outcome = RunOutcome::Completed;
    announceEnd(report, ui);
    return report;
}

RunReport RunSynchronisation(const std::string& saveDirectoryText, UserInterface& ui,
                             const SyncSettings& settings, SaveComputer* computer) {
    RunReport report;
    report.saveDirectory = saveDirectoryText;
    const auto found = findSaves(report, ui, settings.onlySaves);
    if (!found) return report;
    const std::vector<std::string>& saves = *found;

    InProcessComputer inProcess(settings.codec, settings.scenarios);
    SaveComputer& codecWork = computer ? *computer : inProcess;
    std::optional<backup::BackupSession> ownBackups;
    backup::BackupSession* backups = settings.backups;
    if (!backups && settings.makeBackups && !settings.dryRun)
        backups = &ownBackups.emplace(saveDirectoryText);
    if (!settings.dryRun && !readyToWrite(report, ui, settings, backups != nullptr)) return report;

    // Saves read and handed to the codec ahead of the commit, oldest first.
    // A save whose files could not be read carries its error and ends the
    // read-ahead: the run stops there, and nothing after it is read.
    struct InFlight {
        std::size_t index;
        PreparedSave prepared;
        std::optional<platform::FileError> error;
    };
    std::deque<InFlight> inFlight;
    std::size_t nextToRead = 0;
    bool readAheadStopped = false;
    // Jobs borrow the bytes held in `inFlight`: whatever ends the run early,
    // including an exception, the codec side lets go of them first.
    struct DropPendingOnExit {
        SaveComputer& codecWork;
        ~DropPendingOnExit() { codecWork.discardPending(); }
    } dropPending{codecWork};

    auto finishRun = [&](RunOutcome outcome) {
        report.outcome = outcome;
        if (backups) report.backupSet = backups->setPath();
    };
    // A file error stops the run at this save; work done ahead is dropped
    // (by dropPending, as the run returns).
    auto stopByFileError = [&](const std::string& savePath, const platform::FileError& error) {
        stopAtFileError(report, savePath, error);
        finishRun(RunOutcome::StoppedByFileError);
        report.errorMessage = texts::Chinese(ClosingMessage(report));
        return report;
    };

    // A stop ends reading ahead at once, and gives the saves in flight
    // kStopGrace to come back from the codec; those still out then are
    // dropped, so a hung codec cannot hold the stop for its whole time limit.
    std::optional<std::chrono::steady_clock::time_point> graceEnds;
    const std::function<bool()> graceOver = [&] {
        if (!graceEnds && ui.stopRequested())
            graceEnds = std::chrono::steady_clock::now() + kStopGrace;
        return graceEnds && std::chrono::steady_clock::now() >= *graceEnds;
    };

    for (std::size_t committed = 0; committed < saves.size(); ++committed) {
        if (!readAheadStopped && ui.stopRequested()) readAheadStopped = true;
        while (!readAheadStopped && nextToRead < saves.size() &&
               inFlight.size() < codecWork.capacity() + 1) {
            InFlight item{nextToRead, {}, std::nullopt};
            try {
                item.prepared =
                    PrepareSave(saves[nextToRead], settings.gameDirectory, settings.dryRun);
                // The job borrows the prepared bytes; moving the prepared save
                // into the queue keeps them where they are.
                if (item.prepared.needsCodec()) codecWork.submit(item.prepared.job());
            } catch (const platform::FileError& error) {
                item.error = error;
                readAheadStopped = true;
            }
            inFlight.push_back(std::move(item));
            ++nextToRead;
        }
        if (inFlight.empty()) {
            // Stopped by the player before this save was read.
            for (std::size_t i = committed; i < saves.size(); ++i)
                report.notReached.push_back(saves[i]);
            finishRun(RunOutcome::Interrupted);
            announceEnd(report, ui);
            return report;
        }

        InFlight& item = inFlight.front();
        ui.saveStarting(saves[item.index], item.index, saves.size());
        if (item.error) return stopByFileError(saves[item.index], *item.error);
        std::optional<ComputedSave> computed =
            item.prepared.needsCodec() ? codecWork.takeNext(graceOver)
                                       : ComputedSave{*item.prepared.decided, {}};
        if (!computed) {
            // The grace is over: this save and every later one stay as they
            // are (the workers busy with them are ended as the run returns).
            for (std::size_t i = item.index; i < saves.size(); ++i)
                report.notReached.push_back(saves[i]);
            finishRun(RunOutcome::Interrupted);
            announceEnd(report, ui);
            return report;
        }
        // The game may have started since the last look.
        if (settings.gameWatch && !settings.dryRun &&
            computed->result.status == SaveStatus::Synchronised) {
            std::optional<platform::RunningProcess> game;
            try {
                game = settings.gameWatch->runningGame();
            } catch (const platform::FileError& error) {
                return stopByFileError(saves[item.index],
                                       GameUnknownError(saves[item.index], error));
            }
            if (game)
                return stopByFileError(saves[item.index],
                                       GameStartedError(saves[item.index], *game));
        }
        try {
            report.saves.push_back(
                CommitSave(item.prepared, std::move(*computed), settings.dryRun, backups, ui));
        } catch (const platform::FileError& error) {
            return stopByFileError(saves[item.index], error);
        }
        inFlight.pop_front();
        ui.saveFinished(report.saves.back(), committed, saves.size());
    }
    finishRun(RunOutcome::Completed);
    announceEnd(report, ui);
    return report;
}

}  // namespace tw::sync

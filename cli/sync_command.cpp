#include "cli/sync_command.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "backup/backup_session.h"
#include "cli/console.h"
#include "cli/json_report.h"
#include "cli/terminal_user_interface.h"
#include "platform/platform.h"
#include "run/chosen_saves.h"
#include "run/run_safeguards.h"
#include "startup/game_folder.h"
#include "startup/startup_sequence.h"
#include "workers/worker_pool.h"

#ifndef TW_CLI_VERSION
#define TW_CLI_VERSION "unknown"
#endif

namespace tw::cli {

using texts::Message;
using texts::MessageId;

namespace {

// Puts the saves --only names into `chosen`, each checked to be a save of
// the folder found as the run finds them. A reason (and the exit code to
// end with) when a name is not; no --only leaves `chosen` empty: every save.
std::optional<JsonEnd> chooseSaves(const std::string& saveDirectory, const CommandLine& line,
                                   std::optional<std::set<std::string>>& chosen) {
    if (line.only.empty()) return std::nullopt;
    std::vector<std::string> found;
    try {
        found = sync::SaveNamesIn(saveDirectory);
    } catch (const platform::FileError& error) {
        return JsonEnd{kJsonSync, "folder-unreadable", kExitFixFirst,
                       Message(MessageId::CliCannotReadSaveFolder, {platform::errorText(error)}),
                       line.dryRun};
    }
    sync::SaveChoice choice = sync::ChooseSaves(line.only, found, saveDirectory);
    if (!choice.unknown.empty()) {
        return JsonEnd{kJsonSync, "usage-error", kExitUsage,
                       Message(MessageId::CliOnlyNotInFolder, {choice.unknown, saveDirectory}),
                       line.dryRun};
    }
    chosen = std::move(choice.chosen);
    return std::nullopt;
}

// The usage text, its folders written with this system's separator.
Message usage() {
    const std::string separator(1, platform::kSeparator);
    return Message(MessageId::CliUsage,
                   {"Documents" + separator + startup::saveFolderBelowDocuments(),
                    "SCENARIO" + separator, std::string(backup::kBackupFolderName) + separator});
}

}  // namespace

void Complain(const Message& text) { Err(Say(Message(MessageId::CliComplaint, {text})) + "\n"); }

int EndCommand(const CommandLine& line, const JsonEnd& end, Voice voice) {
    if (voice == Voice::Complaint) Complain(end.reason);
    if (voice == Voice::Plain) Err(Say(end.reason) + "\n");
    if (line.json) OutJson(JsonEndReport(end));
    return end.exitCode;
}

std::string SaveFolder(const CommandLine& line) {
    if (line.saves) return *line.saves;
    if (platform::documentsDirectory().empty()) return {};
    return startup::defaultSaveDirectory();
}

ExitCode ExitCodeFor(const sync::RunReport& report) {
    switch (report.outcome) {
        case sync::RunOutcome::Completed:
            return report.success ? kExitSuccess : kExitSaveProblems;
        case sync::RunOutcome::NoSaves:
        case sync::RunOutcome::StoppedByFileError:
            return kExitSaveProblems;
        case sync::RunOutcome::Interrupted:
            return kExitInterrupted;
        case sync::RunOutcome::FolderBusy:
        case sync::RunOutcome::GameRunning:
            return kExitTryLater;
        case sync::RunOutcome::FolderMissing:
        case sync::RunOutcome::FolderUnreadable:
        case sync::RunOutcome::WriteRefused:
            return kExitFixFirst;
        case sync::RunOutcome::Declined:
            return kExitNotConfirmed;
    }
    return kExitFixFirst;
}

int RunSyncCommand(const CommandLine& line) {
    auto end = [&](std::string outcome, ExitCode code, Message reason, Voice voice) {
        return EndCommand(
            line, {kJsonSync, std::move(outcome), code, std::move(reason), line.dryRun}, voice);
    };
    // The same start-up as the window's: game folder check, the embedded
    // package's record text, the codec library it names (or --codec).
    const startup::StartupResult start =
        startup::runStartup({.gameDirectory = line.game, .codecPath = line.codec});
    if (start.status == startup::StartupStatus::kMissingGame) {
        Err(Say(Message(MessageId::CliMissingGame, {start.gameDirectory})) + "\n");
        return end("startup-failed", kExitFixFirst, start.reason, Voice::Silent);
    }
    if (!start.ready()) {
        Complain(Message(MessageId::CliStartupFailed, {start.reason}));
        return end("startup-failed", kExitFixFirst, start.reason, Voice::Silent);
    }

    sync::SyncSettings settings;
    settings.dryRun = line.dryRun;
    settings.gameDirectory = start.gameDirectory;
    settings.codec = start.codec;
    // Every save a run rewrites is first copied into the run's backup set,
    // unless the player chose otherwise.
    settings.makeBackups = !line.noBackup;
    // No save is changed while the game runs from this game folder.
    const sync::GameWatch gameWatch(start.gameDirectory);
    settings.gameWatch = &gameWatch;

    std::string saveDirectory = start.saveDirectory;
    if (line.saves) {
        saveDirectory = *line.saves;
    } else if (platform::documentsDirectory().empty()) {
        return end("no-documents-folder", kExitFixFirst, MessageId::CliNoDocumentsFolder,
                   Voice::Complaint);
    }
    // After a run on another folder, the way back names that folder.
    settings.restoreAdvice = startup::isDefaultSaveDirectory(saveDirectory)
                                 ? Message(MessageId::RestoreAdviceCli)
                                 : Message(MessageId::RestoreAdviceCliNamedFolder, {saveDirectory});

    // A name that is not a save of the folder changes nothing.
    if (std::optional<JsonEnd> refused = chooseSaves(saveDirectory, line, settings.onlySaves))
        return EndCommand(line, *refused);

    // A check changes nothing, so it asks nothing.
    const bool asks = !line.yes && !line.dryRun;
    if (asks && !InputIsTerminal())
        return end("declined", kExitNotConfirmed, MessageId::CliNoTerminalForSync,
                   Voice::Complaint);

    if (line.dryRun && !line.quiet) Err(Say(MessageId::CliDryRun) + "\n");
    TerminalUserInterface ui(!asks, IsTerminal(Stream::Error) && !line.quiet, line.dryRun,
                             line.quiet);
    // The codec runs in worker processes, each loading the library that the
    // start-up found; this process reads and writes every file.
    sync::WorkerPool workers({.codecPath = start.codecPath,
                              .workers = sync::JobsFor(line.jobs),
                              .timeout = sync::WorkerTimeout()});
    const sync::RunReport report = sync::RunSynchronisation(saveDirectory, ui, settings, workers);
    ui.endProgress();

    if (report.outcome == sync::RunOutcome::Declined) {
        Err(Say(MessageId::CliCancelled) + "\n");
    } else if (report.outcome == sync::RunOutcome::StoppedByFileError) {
        Err(Say(Message(MessageId::CliRunStopped, {report.errorReason, report.errorSavePath})) +
            "\n");
    }
    const ExitCode code = ExitCodeFor(report);
    if (line.json) OutJson(JsonReport(report, code));
    return code;
}

int RunAboutCommand(const CommandLine& line) {
    const startup::StartupResult configuration = startup::readConfiguration();
    if (!configuration.ready()) {
        Complain(Message(MessageId::CliCannotReadPackage, {configuration.reason}));
        return EndCommand(line, {kJsonAbout, "startup-failed", kExitFixFirst, configuration.reason},
                          Voice::Silent);
    }
    if (line.json) {
        OutJson(JsonAboutReport(configuration.informationText, TW_CLI_VERSION));
        return kExitSuccess;
    }
    // The text read from the package, each line as Shown shows it and ended
    // by one line break (the package holds CR LF).
    const std::string& information = configuration.informationText;
    std::string text;
    for (std::size_t at = 0; at < information.size();) {
        const std::size_t end = std::min(information.find('\n', at), information.size());
        std::string_view row(information.data() + at, end - at);
        if (!row.empty() && row.back() == '\r') row.remove_suffix(1);
        text += Shown(row) + "\n";
        at = end + 1;
    }
    Out(text);
    Out(Say(Message(MessageId::CliVersion, {TW_CLI_VERSION})) + "\n");
    return kExitSuccess;
}

int RunTarnwellCli(const std::vector<std::string>& args) {
    Message error;
    const CommandLine line = ParseCommandLine(args, error);
    if (!error.empty()) {
        Complain(error);
        Err("\n");
        Err(Say(usage()));
        const UsageErrorContext context = ContextOfUnparsed(args);
        if (context.json)
            OutJson(
                JsonEndReport({context.command, "usage-error", kExitUsage, error, context.dryRun}));
        return kExitUsage;
    }
    if (line.help) {
        Out(Say(usage()));
        return kExitSuccess;
    }
    // --version wins over everything else on the line, as --help does.
    if (line.version) {
        Out(std::string("tarnwell-cli ") + TW_CLI_VERSION + "\n");
        return kExitSuccess;
    }
    switch (line.command) {
        case Command::Sync:
            return RunSyncCommand(line);
        case Command::Restore:
            return RunRestoreCommand(line);
        case Command::Backups:
            return RunBackupsCommand(line);
        case Command::About:
        case Command::None:
            break;
    }
    return RunAboutCommand(line);
}

}  // namespace tw::cli

#include "cli/sync_command.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

#include "cli/console.h"
#include "cli/json_report.h"
#include "cli/terminal_user_interface.h"
#include "platform/platform.h"
#include "run/run_safeguards.h"
#include "startup/game_folder.h"
#include "startup/startup_sequence.h"
#include "workers/worker_pool.h"

namespace tw::cli {

using texts::Message;
using texts::MessageId;

namespace {

// True when the two names differ at most in the case of ASCII letters.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// Puts the saves --only names into `chosen`, each checked to be a save of
// the folder found as the run finds them. False (after saying which name is
// not one) when a name is not; no --only leaves `chosen` empty: every save.
bool chooseSaves(const std::string& saveDirectory, const CommandLine& line,
                 std::optional<std::set<std::string>>& chosen) {
    if (line.only.empty()) return true;
    std::set<std::string> found;
    try {
        for (const platform::DirectoryEntry& entry :
             platform::findFiles(sync::BuildSearchPattern(saveDirectory, platform::kSeparator))) {
            if (!entry.isDirectory && sync::IsSaveFileName(entry.name)) found.insert(entry.name);
        }
    } catch (const platform::FileError& error) {
        Complain(Message(MessageId::CliCannotReadSaveFolder, {platform::errorText(error)}));
        return false;
    }
    std::set<std::string> names;
    for (const std::string& name : line.only) {
        // The name as the folder holds it; Windows matches names in any case,
        // so a name given in another case is taken when it fits one save.
        std::vector<std::string> fits;
        if (found.contains(name)) {
            fits.push_back(name);
        } else {
            std::copy_if(found.begin(), found.end(), std::back_inserter(fits),
                         [&](const std::string& save) { return sameIgnoringCase(save, name); });
        }
        if (fits.size() != 1) {
            Complain(Message(MessageId::CliOnlyNotInFolder, {name, saveDirectory}));
            return false;
        }
        names.insert(fits.front());
    }
    chosen = std::move(names);
    return true;
}

}  // namespace

void Complain(const Message& text) {
    Err(Say(Message(MessageId::CliComplaint, {text})) + "\n");
}

std::string SaveFolder(const CommandLine& line) {
    if (line.saves) return *line.saves;
    if (platform::documentsDirectory().empty()) {
        Complain(MessageId::CliNoDocumentsFolder);
        return {};
    }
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
            return kExitFolderBusy;
        case sync::RunOutcome::Declined:
        case sync::RunOutcome::FolderMissing:
        case sync::RunOutcome::GameRunning:
        case sync::RunOutcome::WriteRefused:
            return kExitUsage;
    }
    return kExitUsage;
}

int RunSyncCommand(const CommandLine& line) {
    // The same start-up as the window's: game folder check, the embedded
    // package's record text, the codec library it names (or --codec).
    const startup::StartupResult start =
        startup::runStartup({.gameDirectory = line.game, .codecPath = line.codec});
    if (start.status == startup::StartupStatus::kMissingGame) {
        Err(Say(Message(MessageId::CliMissingGame, {start.gameDirectory})) + "\n");
        return kExitUsage;
    }
    if (!start.ready()) {
        Complain(Message(MessageId::CliStartupFailed, {start.text}));
        return kExitUsage;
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
        Complain(MessageId::CliNoDocumentsFolder);
        return kExitUsage;
    }

    // A name that is not a save of the folder changes nothing.
    if (!chooseSaves(saveDirectory, line, settings.onlySaves)) return kExitUsage;

    if (!line.yes && !InputIsTerminal()) {
        Complain(MessageId::CliNoTerminalForSync);
        return kExitUsage;
    }

    if (line.dryRun) Err(Say(MessageId::CliDryRun) + "\n");
    TerminalUserInterface ui(line.yes, IsTerminal(Stream::Error), line.dryRun);
    // The codec runs in worker processes, each loading the library that the
    // start-up found; this process reads and writes every file.
    sync::WorkerPool workers({.codecPath = start.codecPath,
                              .workers = sync::JobsFor(line.jobs),
                              .timeout = sync::WorkerTimeout()});
    const sync::RunReport report = sync::RunSynchronisation(saveDirectory, ui, settings, &workers);
    ui.endProgress();

    if (report.outcome == sync::RunOutcome::Declined) {
        Err(Say(MessageId::CliCancelled) + "\n");
    } else if (report.outcome == sync::RunOutcome::StoppedByFileError) {
        Err(Say(Message(MessageId::CliRunStopped, {report.errorReason, report.errorSavePath})) +
            "\n");
    }
    if (line.json) Out(JsonReport(report, line.dryRun));
    return ExitCodeFor(report);
}

int RunAboutCommand() {
    const startup::StartupResult configuration = startup::readConfiguration();
    if (!configuration.ready()) {
        Complain(Message(MessageId::CliCannotReadPackage, {configuration.text}));
        return kExitUsage;
    }
    std::string text = configuration.informationText;
    if (text.empty() || text.back() != '\n') text += '\n';
    Out(text);
    return kExitSuccess;
}

int RunTarnwellCli(const std::vector<std::string>& args) {
    Message error;
    const CommandLine line = ParseCommandLine(args, error);
    if (!error.empty()) {
        Complain(error);
        Err("\n");
        Err(Say(MessageId::CliUsage));
        return kExitUsage;
    }
    if (line.help) {
        Out(Say(MessageId::CliUsage));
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
    return RunAboutCommand();
}

}  // namespace tw::cli

#include "cli/sync_command.h"

#include <cstdio>

#include "cli/json_report.h"
#include "cli/terminal_user_interface.h"
#include "platform/platform.h"
#include "startup/startup_sequence.h"
#include "sync/worker_pool.h"

namespace tw::cli {

namespace {

void complain(const std::string& text) { std::fprintf(stderr, "tarnwell-cli: %s\n", text.c_str()); }

}  // namespace

ExitCode ExitCodeFor(const sync::RunReport& report) {
    switch (report.outcome) {
        case sync::RunOutcome::Completed:
            return report.success ? kExitSuccess : kExitSaveProblems;
        case sync::RunOutcome::NoSaves:
        case sync::RunOutcome::StoppedByFileError:
            return kExitSaveProblems;
        case sync::RunOutcome::Declined:
        case sync::RunOutcome::FolderMissing:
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
        std::fprintf(stderr, "%s (%s)\n", sync::kMissingGameMessage, start.gameDirectory.c_str());
        return kExitUsage;
    }
    if (!start.ready()) {
        complain("start-up failed: " + start.message);
        return kExitUsage;
    }

    sync::SyncSettings settings;
    settings.dryRun = line.dryRun;
    settings.gameDirectory = start.gameDirectory;
    settings.codec = start.codec;
    // Every save a run rewrites is first copied into the run's backup set.
    settings.makeBackups = true;

    std::string saveDirectory = start.saveDirectory;
    if (line.saves) {
        saveDirectory = *line.saves;
    } else if (platform::documentsDirectory().empty()) {
        complain(
            "cannot find the Documents folder (set XDG_DOCUMENTS_DIR or HOME, or give --saves "
            "DIR)");
        return kExitUsage;
    }

    if (!line.yes && !IsTerminal(stdin)) {
        complain(
            "the saves will be changed and there is no terminal to ask whether they are backed up: "
            "run with --yes once they are");
        return kExitUsage;
    }

    if (line.dryRun) std::fprintf(stderr, "dry run: no save is written\n");
    TerminalUserInterface ui(line.yes, IsTerminal(stderr), line.dryRun);
    // The codec runs in worker processes, each loading the library that the
    // start-up found; this process reads and writes every file.
    sync::WorkerPool workers({.codecPath = start.codecPath,
                              .workers = sync::JobsFor(line.jobs),
                              .timeout = sync::WorkerTimeout()});
    const sync::RunReport report = sync::RunSynchronisation(saveDirectory, ui, settings, &workers);

    if (report.outcome == sync::RunOutcome::Declined) {
        std::fprintf(stderr, "cancelled: no save was touched\n");
    } else if (report.outcome == sync::RunOutcome::StoppedByFileError) {
        std::fprintf(stderr,
                     "error: %s\nthe run stopped at %s; the saves after it were not touched\n",
                     report.errorText.c_str(), report.errorSavePath.c_str());
    }
    if (line.json) {
        const std::string json = JsonReport(report, line.dryRun);
        std::fwrite(json.data(), 1, json.size(), stdout);
        std::fflush(stdout);
    }
    return ExitCodeFor(report);
}

int RunAboutCommand() {
    const startup::StartupResult configuration = startup::readConfiguration();
    if (!configuration.ready()) {
        complain("cannot read the embedded package: " + configuration.message);
        return kExitUsage;
    }
    std::string text = configuration.informationText;
    if (text.empty() || text.back() != '\n') text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitSuccess;
}

}  // namespace tw::cli

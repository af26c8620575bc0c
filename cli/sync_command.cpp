#include "cli/sync_command.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

#include "backup/backup_session.h"
#include "cli/console.h"
#include "cli/json_report.h"
#include "cli/terminal_user_interface.h"
#include "package/text_encoding.h"
#include "platform/platform.h"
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

[[maybe_unused]] char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Two file names as the file system compares them.
bool sameFileName(const std::string& a, const std::string& b) {
#if defined(_WIN32)
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
#else
    // The ".n14" ending is found in any case, as the run finds saves.
    if (a == b) return true;
    if (!sync::IsSaveFileName(a) || !sync::IsSaveFileName(b) || a.size() != b.size()) return false;
    const std::size_t stem = a.size() - 4;
    return a.compare(0, stem, b, 0, stem) == 0;
#endif
}

std::filesystem::path pathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The absolute, normal form of a folder, without a separator at its end, as
// UTF-8 with '/' between its parts; ASCII letters in lower case on Windows.
std::string folderKey(const std::string& folder) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(pathOf(folder), error);
    if (error) path = pathOf(folder);
    const std::u8string text = path.lexically_normal().generic_u8string();
    std::string key(text.begin(), text.end());
    while (key.size() > 1 && key.back() == '/') key.pop_back();
#if defined(_WIN32)
    std::transform(key.begin(), key.end(), key.begin(), lowerAscii);
#endif
    return key;
}

bool namesAPath(const std::string& text) {
    return text.find('/') != std::string::npos ||
           text.find(platform::kSeparator) != std::string::npos;
}

// Puts the saves --only names into `chosen`, each checked to be a save of
// the folder found as the run finds them. A reason (and the exit code to
// end with) when a name is not; no --only leaves `chosen` empty: every save.
std::optional<JsonEnd> chooseSaves(const std::string& saveDirectory, const CommandLine& line,
                                   std::optional<std::set<std::string>>& chosen) {
    if (line.only.empty()) return std::nullopt;
    std::vector<std::string> found;
    try {
        for (const platform::DirectoryEntry& entry :
             platform::findFiles(sync::BuildSearchPattern(saveDirectory, platform::kSeparator))) {
            if (!entry.isDirectory && sync::IsSaveFileName(entry.name)) found.push_back(entry.name);
        }
    } catch (const platform::FileError& error) {
        return JsonEnd{kJsonSync, "folder-unreadable", kExitFixFirst,
                       Message(MessageId::CliCannotReadSaveFolder, {platform::errorText(error)}),
                       line.dryRun};
    }
    std::set<std::string> names;
    for (const std::string& given : line.only) {
        const std::string name = NameMeant(given, found, saveDirectory);
        if (name.empty()) {
            return JsonEnd{kJsonSync, "usage-error", kExitUsage,
                           Message(MessageId::CliOnlyNotInFolder, {given, saveDirectory}),
                           line.dryRun};
        }
        names.insert(name);
    }
    chosen = std::move(names);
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

bool NamesAnotherSaveFolder(const CommandLine& line) {
    if (!line.saves) return false;
    if (platform::documentsDirectory().empty()) return true;
    return folderKey(*line.saves) != folderKey(startup::defaultSaveDirectory());
}

namespace {

std::string nameMeant(const std::string& given, const std::vector<std::string>& names,
                      const std::string& folder) {
    std::string name = given;
    if (namesAPath(given)) {
        // A path names a save of the folder only when it lies in the folder.
        const std::filesystem::path path = pathOf(given);
        const std::u8string file = path.filename().u8string();
        if (folder.empty() || file.empty()) return {};
        const std::u8string parent = path.parent_path().u8string();
        if (folderKey(std::string(parent.begin(), parent.end())) != folderKey(folder)) return {};
        name.assign(file.begin(), file.end());
    }
    if (std::find(names.begin(), names.end(), name) != names.end()) return name;
    std::vector<std::string> fits;
    std::copy_if(names.begin(), names.end(), std::back_inserter(fits),
                 [&](const std::string& held) { return sameFileName(held, name); });
    return fits.size() == 1 ? fits.front() : std::string();
}

}  // namespace

std::string NameMeant(const std::string& given, const std::vector<std::string>& names,
                      const std::string& folder) {
    if (std::string name = nameMeant(given, names, folder); !name.empty()) return name;
    // A name as the human text shows it, escapes and all, names the same save.
    const std::string stored = package::unshownText(given);
    return stored == given ? std::string() : nameMeant(stored, names, folder);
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
        return end("startup-failed", kExitFixFirst, start.text, Voice::Silent);
    }
    if (!start.ready()) {
        Complain(Message(MessageId::CliStartupFailed, {start.text}));
        return end("startup-failed", kExitFixFirst, start.text, Voice::Silent);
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
    settings.restoreHintNamesFolder = NamesAnotherSaveFolder(line);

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
        Complain(Message(MessageId::CliCannotReadPackage, {configuration.text}));
        return EndCommand(line, {kJsonAbout, "startup-failed", kExitFixFirst, configuration.text},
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

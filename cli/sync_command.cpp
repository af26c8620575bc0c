#include "cli/sync_command.h"

#include <cstdio>
#include <memory>

#include "cli/json_report.h"
#include "cli/terminal_user_interface.h"
#include "platform/platform.h"
#include "sync/lw_codec.h"

namespace tw::cli {

namespace {

constexpr const char* kGameExecutable = "NOBU14.exe";

void complain(const std::string& text) { std::fprintf(stderr, "tarnwell-cli: %s\n", text.c_str()); }

std::string withSeparator(std::string folder) {
    if (folder.empty() || folder.back() != platform::kSeparator) folder += platform::kSeparator;
    return folder;
}

// The GUI's default save folder: Documents, then TecmoKoei/NOBU14/savedata/.
std::string defaultSaveDirectory() {
    const std::string documents = platform::documentsDirectory();
    if (documents.empty()) return {};
    std::string folder = withSeparator(documents);
    for (const char* part : {"TecmoKoei", "NOBU14", "savedata"})
        folder += part + std::string(1, platform::kSeparator);
    return folder;
}

// Binds the three exports; the name of the first missing one otherwise.
std::string bindCodec(const platform::Library& library, sync::LwCodec& codec) {
    codec.decode = reinterpret_cast<sync::LwDecodeFn>(library.symbol(sync::kLwDecodeExport));
    if (!codec.decode) return sync::kLwDecodeExport;
    codec.encode = reinterpret_cast<sync::LwEncodeFn>(library.symbol(sync::kLwEncodeExport));
    if (!codec.encode) return sync::kLwEncodeExport;
    codec.free = reinterpret_cast<sync::LwFreeFn>(library.symbol(sync::kLwFreeExport));
    if (!codec.free) return sync::kLwFreeExport;
    return {};
}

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
    sync::SyncSettings settings;
    settings.dryRun = line.dryRun;
    settings.gameDirectory =
        withSeparator(line.game ? *line.game : platform::executableDirectory());
    if (!platform::pathExists(settings.gameDirectory + kGameExecutable)) {
        std::fprintf(stderr, "%s (%s)\n", sync::kMissingGameMessage,
                     settings.gameDirectory.c_str());
        return kExitUsage;
    }

    if (!line.codec) {
        complain("no codec library given: name it with --codec FILE");
        return kExitUsage;
    }
    std::unique_ptr<platform::Library> library;
    try {
        library = platform::loadLibrary(*line.codec);
    } catch (const platform::FileError& error) {
        complain(std::string("cannot load the codec library: ") + error.what());
        return kExitUsage;
    }
    if (const std::string missing = bindCodec(*library, settings.codec); !missing.empty()) {
        complain("the codec library " + *line.codec + " has no export " + missing + " (" +
                 platform::undecoratedSymbolName(missing) + ")");
        return kExitUsage;
    }

    const std::string saveDirectory = line.saves ? *line.saves : defaultSaveDirectory();
    if (saveDirectory.empty()) {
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
    const sync::RunReport report = sync::RunSynchronisation(saveDirectory, ui, settings);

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

}  // namespace tw::cli

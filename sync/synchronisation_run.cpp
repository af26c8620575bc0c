// The synchronisation run over one save folder.
#include "sync/synchronisation_run.h"

#include <algorithm>

#include "platform/platform.h"

namespace tw::sync {

namespace {

constexpr const char* kSaveWildcard = "*.n14";

std::string folderMissingMessage(const std::string& folder) {
    return "没有找到存档目录：" + folder + "\n没有同步任何存档。";
}

std::string noSavesMessage(const std::string& folder) {
    return "存档目录中没有找到.n14存档：" + folder + "\n没有同步任何存档。";
}

}  // namespace

std::string BuildSearchPattern(const std::string& saveDirectory, char separator) {
    std::string pattern = saveDirectory;
    if (pattern.empty() || pattern.back() != separator) pattern += separator;
    pattern += kSaveWildcard;
    return pattern;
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
    }
    return "unknown";
}

std::size_t RunReport::count(SaveStatus status) const {
    return static_cast<std::size_t>(std::count_if(
        saves.begin(), saves.end(), [status](const SaveResult& r) { return r.status == status; }));
}

std::string CompletionMessage(const std::vector<SaveResult>& saves) {
    std::size_t skipped = 0, failed = 0;
    for (const SaveResult& r : saves) {
        if (r.status == SaveStatus::Skipped) ++skipped;
        if (r.status == SaveStatus::Failed) ++failed;
    }
    if (skipped == 0 && failed == 0) return kCompletionMessage;
    return "同步已经结束，但并非所有存档都已同步：共" + std::to_string(saves.size()) + "个存档，" +
           std::to_string(skipped) + "个被跳过，" + std::to_string(failed) + "个失败。";
}

RunReport RunSynchronisation(const std::string& saveDirectoryText, UserInterface& ui,
                             const SaveSynchroniser& synchronise) {
    RunReport report;
    report.saveDirectory = saveDirectoryText;
    if (!ui.confirmRun()) {
        report.outcome = RunOutcome::Declined;
        return report;
    }

    report.pattern = BuildSearchPattern(saveDirectoryText, platform::kSeparator);
    std::vector<platform::DirectoryEntry> saves;
    for (platform::DirectoryEntry& entry : platform::findFiles(report.pattern)) {
        if (!entry.isDirectory) saves.push_back(std::move(entry));
    }

    if (saves.empty()) {
        // The folder as the search used it: the pattern without its wildcard.
        const std::string folder = report.pattern.substr(
            0, report.pattern.size() - std::char_traits<char>::length(kSaveWildcard));
        report.outcome =
            platform::isDirectory(folder) ? RunOutcome::NoSaves : RunOutcome::FolderMissing;
        report.closingMessage = report.outcome == RunOutcome::NoSaves
                                    ? noSavesMessage(saveDirectoryText)
                                    : folderMissingMessage(saveDirectoryText);
        ui.announceEnd(report.closingMessage, false);
        return report;
    }

    for (std::size_t i = 0; i < saves.size(); ++i) {
        try {
            report.saves.push_back(synchronise(saves[i].fullPath));
        } catch (const platform::FileError& error) {
            report.outcome = RunOutcome::StoppedByFileError;
            report.errorSavePath = saves[i].fullPath;
            report.errorText = error.what();
            return report;
        }
        ui.saveFinished(report.saves.back(), i, saves.size());
    }

    report.outcome = RunOutcome::Completed;
    report.closingMessage = CompletionMessage(report.saves);
    report.success = report.closingMessage == kCompletionMessage;
    ui.announceEnd(report.closingMessage, report.success);
    return report;
}

RunReport RunSynchronisation(const std::string& saveDirectoryText, UserInterface& ui,
                             const SyncSettings& settings) {
    return RunSynchronisation(saveDirectoryText, ui, [&](const std::string& path) {
        return SynchroniseSave(path, settings, ui);
    });
}

}  // namespace tw::sync

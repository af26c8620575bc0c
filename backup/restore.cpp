#include "backup/restore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "backup/backup_session.h"
#include "backup/backup_sets.h"
#include "backup/manifest.h"
#include "backup/sha256.h"
#include "platform/platform.h"

namespace tw::backup {

namespace {

// True when the save is still as the restore compared it: the same file, or
// still none.
bool stillAsCompared(const std::string& savePath,
                     const std::optional<platform::FileStatus>& status,
                     const std::vector<uint8_t>& bytes) {
    if (!status) return !platform::pathExists(savePath);
    return platform::stillAsRead(savePath, *status, bytes);
}

// The status a restored save gets: its recorded attributes and creation
// time, and the restore's time as its last write and access, so that a cloud
// client that decides by time keeps the restored save rather than its own
// copy of the synchronised one. The copy in the set keeps the old times.
platform::FileStatus restoredStatus(platform::FileStatus recorded) {
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    recorded.times.lastWrite = now;
    recorded.times.lastAccess = now;
    return recorded;
}

RestoredSave restoreOne(const std::string& saveDirectory, const std::string& setPath,
                        const ManifestEntry& entry, const RestoreOptions& options) {
    RestoredSave out;
    out.savePath = platform::withSeparator(saveDirectory) + entry.file;
    out.copyPath = setPath + platform::kSeparator + entry.copy;
    using texts::Message;
    using texts::MessageId;
    auto leave = [&](RestoreStatus status, Message reason) {
        out.status = status;
        out.message = texts::Chinese(reason);
        out.reason = std::move(reason);
        return out;
    };
    try {
        const std::vector<uint8_t> copy = platform::readWholeFile(out.copyPath);
        if (copy.size() != entry.size || sha256Hex(copy) != entry.sha256) {
            return leave(RestoreStatus::DamagedCopy,
                         Message(MessageId::RestoreCopyDamaged, {out.copyPath}));
        }
        // The save as compared, so that the replace can tell whether it
        // was saved again meanwhile.
        std::optional<platform::FileStatus> foundStatus;
        std::vector<uint8_t> found;
        if (platform::pathExists(out.savePath)) {
            foundStatus = platform::fileStatus(out.savePath);
            found = platform::readWholeFile(out.savePath);
            const std::string current = sha256Hex(found);
            if (current == entry.sha256) {
                if (!options.dryRun)
                    platform::setFileStatus(out.savePath, restoredStatus(entry.status));
                return leave(RestoreStatus::AlreadyRestored, {});
            }
            if (current != entry.writtenSha256 && !options.force) {
                return leave(RestoreStatus::ChangedSince,
                             Message(MessageId::RestoreChangedSince, {out.savePath}));
            }
        }
        if (!options.dryRun) {
            // Written writable, then given the saved attributes and time stamps.
            platform::FileStatus writable = entry.status;
            writable.attributes &= ~static_cast<uint32_t>(platform::kAttrReadOnly);
            // A read-only save is made writable to be replaced, and made
            // read-only again if the replacement fails.
            std::optional<platform::FileStatus> readOnly;
            if (options.beforeReplace) options.beforeReplace(out.savePath);
            if (!stillAsCompared(out.savePath, foundStatus, found)) {
                return leave(RestoreStatus::ChangedSince,
                             Message(MessageId::RestoreChangedDuringRestore, {out.savePath}));
            }
            if (foundStatus && (foundStatus->attributes & platform::kAttrReadOnly)) {
                readOnly = foundStatus;
                platform::FileStatus current = *foundStatus;
                current.attributes &= ~static_cast<uint32_t>(platform::kAttrReadOnly);
                platform::setFileStatus(out.savePath, current);
            }
            const std::span<const uint8_t> parts[] = {copy};
            // A save that is left after all gets its read-only attribute back.
            const auto giveBackReadOnly = [&] {
                if (!readOnly) return;
                try {
                    if (stillAsCompared(out.savePath, foundStatus, found))
                        platform::setFileStatus(out.savePath, *readOnly);
                } catch (const platform::FileError&) {
                    // The replacement's error (or its refusal) is the one to report.
                }
            };
            bool replaced = false;
            try {
                // The last look, inside the replacement: after the copy is
                // written to its temporary file and flushed, right before the rename.
                replaced = platform::replaceFileAtomically(out.savePath, parts, writable, [&] {
                    return stillAsCompared(out.savePath, foundStatus, found);
                });
            } catch (const platform::FileError&) {
                giveBackReadOnly();
                throw;
            }
            if (!replaced) {
                giveBackReadOnly();
                return leave(RestoreStatus::ChangedSince,
                             Message(MessageId::RestoreChangedDuringRestore, {out.savePath}));
            }
            // The old bytes are back: a status that cannot be set now does
            // not make the restore a failure, it is told as a note.
            try {
                platform::setFileStatus(out.savePath, restoredStatus(entry.status));
            } catch (const platform::FileError& error) {
                return leave(RestoreStatus::Restored,
                             Message(MessageId::RestoredWithoutStatus, {platform::errorText(error)}));
            }
        }
        return leave(RestoreStatus::Restored, {});
    } catch (const platform::FileError& error) {
        return leave(RestoreStatus::Failed, platform::errorText(error));
    }
}

}  // namespace

const char* toString(RestoreStatus status) {
    switch (status) {
        case RestoreStatus::Restored:
            return "restored";
        case RestoreStatus::AlreadyRestored:
            return "already-restored";
        case RestoreStatus::ChangedSince:
            return "changed-since";
        case RestoreStatus::DamagedCopy:
            return "damaged-copy";
        case RestoreStatus::Failed:
            return "failed";
    }
    return "failed";
}

bool RestoreReport::complete() const {
    return std::all_of(saves.begin(), saves.end(), [](const RestoredSave& s) {
        return s.status == RestoreStatus::Restored || s.status == RestoreStatus::AlreadyRestored;
    });
}

std::size_t RestoreReport::count(RestoreStatus status) const {
    return static_cast<std::size_t>(
        std::count_if(saves.begin(), saves.end(),
                      [status](const RestoredSave& s) { return s.status == status; }));
}

std::vector<BackupSetInfo> ListBackupSets(const std::string& saveDirectory) {
    const std::string root = platform::withSeparator(saveDirectory) + kBackupFolderName;
    std::vector<BackupSetInfo> sets;
    // Nothing is read through a link or junction: its sets are not listed.
    if (platform::isLink(root)) return sets;
    for (const platform::DirectoryEntry& entry :
         platform::findFiles(root + platform::kSeparator + "*")) {
        if (!entry.isDirectory || entry.isLink || entry.name == "." || entry.name == "..") continue;
        BackupSetInfo set;
        set.name = entry.name;
        set.path = entry.fullPath;
        try {
            const Manifest manifest = ReadManifest(set.path);
            set.created = manifest.created;
            set.saves = manifest.saves.size();
            for (const ManifestEntry& e : manifest.saves) set.bytes += e.size;
        } catch (const platform::FileError& error) {
            set.problemText = platform::errorText(error);
            set.problem = texts::Chinese(set.problemText);
        } catch (const ManifestError& error) {
            set.problemText = error.text();
            set.problem = error.what();
        }
        sets.push_back(std::move(set));
    }
    // Set names begin with their UTC time, so the name order is the time order.
    std::sort(sets.begin(), sets.end(),
              [](const BackupSetInfo& a, const BackupSetInfo& b) { return a.name > b.name; });
    return sets;
}

std::optional<BackupSetInfo> NewestBackupSet(const std::string& saveDirectory) {
    for (BackupSetInfo& set : ListBackupSets(saveDirectory)) {
        if (set.problem.empty() && set.saves > 0) return std::move(set);
    }
    return std::nullopt;
}

RestoreReport RestoreBackupSet(const std::string& saveDirectory, const std::string& setPath,
                               const RestoreOptions& options) {
    RestoreReport report;
    report.setPath = setPath;
    if (!options.dryRun) RemoveAbandonedTemporaryFiles(saveDirectory);
    const Manifest manifest = ReadManifest(setPath);
    for (const ManifestEntry& entry : manifest.saves)
        report.saves.push_back(restoreOne(saveDirectory, setPath, entry, options));
    return report;
}

RestoreReport RestoreChosenSaves(const std::string& saveDirectory, const std::string& setPath,
                                 const ChosenSaves& chosen, const RestoreOptions& options) {
    RestoreReport report;
    report.setPath = setPath;
    report.chosenOnly = true;
    if (!options.dryRun) RemoveAbandonedTemporaryFiles(saveDirectory);
    const Manifest manifest = ReadManifest(setPath);
    for (const ManifestEntry& entry : manifest.saves) {
        if (chosen.contains(entry.file))
            report.saves.push_back(restoreOne(saveDirectory, setPath, entry, options));
    }
    return report;
}

std::vector<std::string> SavesNotInSet(const std::string& setPath, const ChosenSaves& chosen) {
    const Manifest manifest = ReadManifest(setPath);
    std::vector<std::string> missing;
    for (const std::string& name : chosen) {
        if (std::none_of(manifest.saves.begin(), manifest.saves.end(),
                         [&](const ManifestEntry& e) { return e.file == name; }))
            missing.push_back(name);
    }
    return missing;
}

std::string LocalTimeText(const std::string& isoUtc) {
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char zone = 0;
    if (std::sscanf(isoUtc.c_str(), "%4d-%2u-%2uT%2u:%2u:%2u%c", &year, &month, &day, &hour,
                    &minute, &second, &zone) != 7 ||
        zone != 'Z')
        return isoUtc;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                              std::chrono::day{day}};
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return isoUtc;
    const auto moment = sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
    const std::time_t t = system_clock::to_time_t(time_point_cast<system_clock::duration>(moment));
    // The thread-safe forms: a restore may run on a background thread.
    std::tm local{};
#if defined(_WIN32)
    if (localtime_s(&local, &t) != 0) return isoUtc;
#else
    if (localtime_r(&t, &local) == nullptr) return isoUtc;
#endif
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return isoUtc;
    return text;
}

texts::Message RestoreSummaryHead(const RestoreReport& report, bool dryRun) {
    using texts::Message;
    const std::size_t done =
        report.count(RestoreStatus::Restored) + report.count(RestoreStatus::AlreadyRestored);
    return Message(
        dryRun ? (report.chosenOnly ? texts::MessageId::RestoreChosenDryRunSummary
                                    : texts::MessageId::RestoreDryRunSummary)
               : (report.chosenOnly ? texts::MessageId::RestoreChosenSummary
                                    : texts::MessageId::RestoreSummary),
        {report.setPath, Message::number(report.saves.size()), Message::number(done)});
}

texts::Message RestoreSummaryText(const RestoreReport& report, bool dryRun) {
    std::vector<texts::Message> text = {RestoreSummaryHead(report, dryRun)};
    for (const RestoredSave& save : report.saves) {
        if (save.reason.empty()) continue;
        text.emplace_back("\n");
        text.push_back(save.reason);
    }
    if (!dryRun && report.count(RestoreStatus::Restored) > 0)
        text.emplace_back(texts::MessageId::RestoreSteamNote);
    return texts::Message::joined(std::move(text));
}

std::string RestoreSummary(const RestoreReport& report, bool dryRun) {
    return texts::Chinese(RestoreSummaryText(report, dryRun));
}

}  // namespace tw::backup

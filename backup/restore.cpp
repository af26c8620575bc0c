#include "backup/restore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <new>
#include <optional>
#include <span>

#include "backup/backup_session.h"
#include "backup/backup_sets.h"
#include "backup/manifest.h"
#include "backup/save_replacement.h"
#include "backup/sha256.h"
#include "platform/platform.h"

namespace tw::backup {

namespace {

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

// What the saves of one restore share: the set that keeps the bytes the
// restore overwrites, made at the first save that needs it, and the copies
// the folder's sets already hold, which need no second copy.
class Keeping {
  public:
    Keeping(std::string saveDirectory, std::string restoredFrom)
        : saveDirectory_(std::move(saveDirectory)), restoredFrom_(std::move(restoredFrom)) {
        for (const BackupSetInfo& set : ListBackupSets(saveDirectory_)) {
            if (!set.problem.empty()) continue;
            try {
                for (ManifestEntry& entry : ReadManifest(set.path).saves)
                    held_.push_back(
                        {set.path + platform::kSeparator + entry.copy, std::move(entry)});
            } catch (const platform::FileError&) {
                // A set that cannot be read now holds nothing this restore can count on.
            } catch (const ManifestError&) {
            }
        }
    }

    // True when an intact copy in a set holds exactly `bytes` (hash
    // `hash`) as the save named `file`.
    bool held(const std::string& file, std::span<const uint8_t> bytes, const std::string& hash) {
        return std::any_of(held_.begin(), held_.end(), [&](const Held& h) {
            return h.entry.file == file && h.entry.size == bytes.size() && h.entry.sha256 == hash &&
                   CheckCopy(h.copyPath, h.entry).state == CopyState::Intact;
        });
    }

    BackupSession& session() {
        if (!session_) session_.emplace(saveDirectory_, SetMaker::Restore, restoredFrom_);
        return *session_;
    }

    std::string setPath() const { return session_ ? session_->setPath() : std::string(); }

  private:
    struct Held {
        std::string copyPath;
        ManifestEntry entry;
    };
    std::string saveDirectory_;
    std::string restoredFrom_;
    std::vector<Held> held_;
    std::optional<BackupSession> session_;
};

RestoredSave restoreOne(const std::string& saveDirectory, const std::string& setPath,
                        const ManifestEntry& entry, const RestoreOptions& options,
                        Keeping* keeping) {
    // One wait for files other programs hold, shared by every file call of
    // the save; one still held then fails this save alone.
    platform::HeldFileWait wait;
    const platform::HeldFileWaitScope waitForHolders(wait);
    RestoredSave out;
    out.savePath = platform::withSeparator(saveDirectory) + entry.file;
    out.copyPath = setPath + platform::kSeparator + entry.copy;
    using texts::Message;
    using texts::MessageId;
    auto leave = [&](RestoreStatus status, Message reason) {
        out.status = status;
        out.reason = std::move(reason);
        return out;
    };
    try {
        // A copy that is a link is no copy of the set's; a save that is one
        // is left as it is: its replacement would take the link's place, and
        // its attributes are another file's.
        if (platform::isLinkOrHardLinked(out.copyPath)) {
            return leave(RestoreStatus::DamagedCopy,
                         Message(platform::isLink(out.copyPath) ? MessageId::FileIsLink
                                                                : MessageId::FileHasOtherNames,
                                 {out.copyPath}));
        }
        if (platform::isLinkOrHardLinked(out.savePath))
            return leave(RestoreStatus::Failed, Message(MessageId::SaveIsLink, {out.savePath}));
        const std::vector<uint8_t> copy = platform::readWholeFile(
            out.copyPath, std::min(entry.size, kLargestSaveFile), platform::Links::Refuse);
        if (copy.size() != entry.size || sha256Hex(copy) != entry.sha256) {
            return leave(RestoreStatus::DamagedCopy,
                         Message(MessageId::RestoreCopyDamaged, {out.copyPath}));
        }
        // The save as compared, so that the replace can tell whether it
        // was saved again meanwhile.
        std::optional<platform::FileStatus> foundStatus;
        std::vector<uint8_t> found;
        std::string current;
        if (platform::pathExists(out.savePath)) {
            foundStatus = platform::fileStatus(out.savePath);
            found = platform::readWholeFile(out.savePath, kLargestSaveFile);
            current = sha256Hex(found);
            if (current == entry.sha256) {
                if (!options.dryRun) {
                    // Its status is written under the same safeguards as a
                    // replace, and with the same last look as a run's status
                    // write: a save saved again since it was compared keeps
                    // its new status, since the old one would give new play
                    // an old time.
                    if (options.beforeReplace) options.beforeReplace(out.savePath);
                    if (!StillAsCompared(out.savePath, foundStatus, found)) {
                        return leave(
                            RestoreStatus::ChangedSince,
                            Message(MessageId::RestoreChangedDuringRestore, {out.savePath}));
                    }
                    platform::setFileStatus(out.savePath, restoredStatus(entry.status));
                }
                return leave(RestoreStatus::AlreadyRestored, {});
            }
            if (current != entry.writtenSha256 && !options.force) {
                out.forceable = true;
                return leave(RestoreStatus::ChangedSince,
                             Message(MessageId::RestoreChangedSince, {out.savePath}));
            }
        }
        if (!options.dryRun) {
            if (options.beforeReplace) options.beforeReplace(out.savePath);
            // Written writable, then given the saved attributes and time
            // stamps. What the restore overwrites goes into its own set
            // first, unless a set holds those very bytes already; without
            // that copy the save is not overwritten. A save left as it was
            // gets its read-only mark back.
            const std::span<const uint8_t> parts[] = {copy};
            SaveToReplace replace;
            replace.save =
                SaveToKeep{out.savePath, found, foundStatus.value_or(platform::FileStatus{}), parts,
                           std::string()};
            replace.found = foundStatus.has_value();
            replace.newStatus = entry.status;
            if (foundStatus && keeping && !keeping->held(entry.file, found, current))
                replace.keepIn = &keeping->session();
            replace.readOnlyBack = true;
            const SaveReplaced replaced = ReplaceKeepingOldBytes(replace);
            switch (replaced.outcome) {
                case ReplaceOutcome::Replaced:
                    break;
                case ReplaceOutcome::Changed: {
                    const Message reason(MessageId::RestoreChangedDuringRestore, {out.savePath});
                    return leave(RestoreStatus::ChangedSince,
                                 replaced.withdrawalNote.empty()
                                     ? reason
                                     : Message::joined({reason, "\n", replaced.withdrawalNote}));
                }
                case ReplaceOutcome::NotKept:
                    return leave(RestoreStatus::Failed,
                                 Message(MessageId::RestoreKeepFailed,
                                         {out.savePath, platform::errorText(*replaced.notKept)}));
            }
            out.keptCopy = replaced.keptCopy;
            // The old bytes are back, and the set keeping what they
            // overwrote stays, even when the system could not confirm the
            // replacement is on disk: that, and a status that cannot be set
            // now, are told as notes, not as a failure.
            std::vector<Message> notes;
            if (replaced.unconfirmed) {
                out.writeUnconfirmed = true;
                notes.emplace_back(
                    MessageId::RestoredUnconfirmed,
                    std::vector<Message>{out.savePath, platform::errorText(*replaced.unconfirmed)});
            }
            try {
                platform::setFileStatus(out.savePath, restoredStatus(entry.status));
            } catch (const platform::FileError& error) {
                if (!notes.empty()) notes.emplace_back("\n");
                notes.emplace_back(MessageId::RestoredWithoutStatus,
                                   std::vector<Message>{platform::errorText(error)});
            }
            return leave(RestoreStatus::Restored,
                         notes.empty() ? Message() : Message::joined(std::move(notes)));
        }
        return leave(RestoreStatus::Restored, {});
    } catch (const platform::FileError& error) {
        // A copy longer than the save it keeps is not that save's bytes.
        if (error.detail().id == texts::MessageId::FileTooLarge && error.path() == out.copyPath) {
            return leave(RestoreStatus::DamagedCopy,
                         Message(MessageId::RestoreCopyDamaged, {out.copyPath}));
        }
        return leave(RestoreStatus::Failed, platform::errorText(error));
    } catch (const std::bad_alloc&) {
        return leave(RestoreStatus::Failed, Message(MessageId::WorkerOutOfMemory, {out.savePath}));
    }
}

// Restores the entries of the set at `setPath` that `wanted` takes.
template <typename Wanted>
RestoreReport restoreEntries(const std::string& saveDirectory, const std::string& setPath,
                             const RestoreOptions& options, bool chosenOnly, Wanted&& wanted) {
    RestoreReport report;
    report.setPath = setPath;
    report.chosenOnly = chosenOnly;
    if (!options.dryRun) RemoveAbandonedTemporaryFiles(saveDirectory);
    const Manifest manifest = ReadManifest(setPath);
    // A dry run writes nothing, so it keeps nothing either.
    std::optional<Keeping> keeping;
    if (!options.dryRun) keeping.emplace(saveDirectory, platform::fileNameOf(setPath));
    for (const ManifestEntry& entry : manifest.saves) {
        if (wanted(entry))
            report.saves.push_back(
                restoreOne(saveDirectory, setPath, entry, options, keeping ? &*keeping : nullptr));
    }
    if (keeping) report.keptIn = keeping->setPath();
    return report;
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
        return (s.status == RestoreStatus::Restored && !s.writeUnconfirmed) ||
               s.status == RestoreStatus::AlreadyRestored;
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
        if (!entry.isDirectory || entry.isLink || !IsSetName(entry.name)) continue;
        BackupSetInfo set;
        set.name = entry.name;
        set.path = entry.fullPath;
        try {
            const Manifest manifest = ReadManifest(set.path);
            set.created = manifest.created;
            set.madeBy = manifest.madeBy;
            set.restoredFrom = manifest.restoredFrom;
            set.saves = manifest.saves.size();
            for (const ManifestEntry& e : manifest.saves) set.bytes += e.size;
        } catch (const platform::FileError& error) {
            set.problem = platform::errorText(error);
        } catch (const ManifestError& error) {
            set.problem = error.text();
        }
        sets.push_back(std::move(set));
    }
    // Newest first, by the time in their names.
    std::sort(sets.begin(), sets.end(), [](const BackupSetInfo& a, const BackupSetInfo& b) {
        return IsNewerSetName(a.name, b.name);
    });
    return sets;
}

std::vector<NotASet> ListNotSets(const std::string& saveDirectory) {
    const std::string root = platform::withSeparator(saveDirectory) + kBackupFolderName;
    std::vector<NotASet> found;
    if (platform::isLink(root)) return found;
    for (const platform::DirectoryEntry& entry :
         platform::findFiles(root + platform::kSeparator + "*")) {
        if (!entry.isDirectory || entry.name == "." || entry.name == ".." ||
            IsSetBeingDeleted(entry.name) || IsSetBeingMade(entry.name) ||
            (!entry.isLink && IsSetName(entry.name)))
            continue;
        found.push_back({entry.name, entry.fullPath, entry.isLink});
    }
    std::sort(found.begin(), found.end(),
              [](const NotASet& a, const NotASet& b) { return a.name < b.name; });
    return found;
}

std::optional<std::size_t> NewestRunSet(const std::vector<BackupSetInfo>& sets) {
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (!sets[i].problem.empty() || (sets[i].saves > 0 && sets[i].madeBy == SetMaker::Run))
            return i;
    }
    return std::nullopt;
}

std::optional<BackupSetInfo> NewestBackupSet(const std::string& saveDirectory) {
    std::vector<BackupSetInfo> sets = ListBackupSets(saveDirectory);
    if (const auto newest = NewestRunSet(sets)) return std::move(sets[*newest]);
    return std::nullopt;
}

RestoreReport RestoreBackupSet(const std::string& saveDirectory, const std::string& setPath,
                               const RestoreOptions& options) {
    return restoreEntries(saveDirectory, setPath, options, false,
                          [](const ManifestEntry&) { return true; });
}

RestoreReport RestoreChosenSaves(const std::string& saveDirectory, const std::string& setPath,
                                 const ChosenSaves& chosen, const RestoreOptions& options) {
    return restoreEntries(saveDirectory, setPath, options, true,
                          [&](const ManifestEntry& entry) { return chosen.contains(entry.file); });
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

std::string LocalTimeText(const std::string& isoUtc, bool withZone) {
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
    char text[48];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return isoUtc;
    if (!withZone) return text;
    // The zone as its distance from UTC: the names the system gives are
    // neither portable nor in the user's language.
    const auto localMoment = sys_days{std::chrono::year{local.tm_year + 1900} /
                                      std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
                                      std::chrono::day{static_cast<unsigned>(local.tm_mday)}} +
                             hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec};
    const long long offset = duration_cast<minutes>(localMoment - moment).count();
    const long long distance = offset < 0 ? -offset : offset;
    // A zone lies within a day of UTC; anything else is no zone to show.
    if (distance >= 24LL * 60) return text;
    char distanceText[16];
    (void)std::snprintf(distanceText, sizeof distanceText, " UTC%c%02d:%02d",
                        offset < 0 ? '-' : '+', static_cast<int>(distance / 60),
                        static_cast<int>(distance % 60));
    return std::string(text) + distanceText;
}

texts::Message RestoreSummaryHead(const RestoreReport& report, bool dryRun) {
    using texts::Message;
    const std::size_t done =
        report.count(RestoreStatus::Restored) + report.count(RestoreStatus::AlreadyRestored);
    return Message(dryRun ? (report.chosenOnly ? texts::MessageId::RestoreChosenDryRunSummary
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
    if (!dryRun && !report.keptIn.empty())
        text.emplace_back(texts::Message(texts::MessageId::RestoreKeptIn, {report.keptIn}));
    if (!dryRun && report.count(RestoreStatus::Restored) > 0)
        text.emplace_back(texts::MessageId::RestoreSteamNote);
    return texts::Message::joined(std::move(text));
}

void AddForceAdvice(RestoreReport& report,
                    const std::function<texts::Message(const RestoredSave&)>& advice) {
    for (RestoredSave& save : report.saves) {
        if (!save.forceable) continue;
        save.reason = texts::Message::joined({save.reason, advice(save)});
    }
}

texts::Message ManagerForceAdvice(const RestoreReport& report, const RestoredSave& save) {
    return texts::Message(
        texts::MessageId::RestoreAdviceManager,
        {platform::fileNameOf(report.setPath), platform::fileNameOf(save.savePath)});
}

}  // namespace tw::backup

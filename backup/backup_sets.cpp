#include "backup/backup_sets.h"

#include "backup/backup_session.h"
#include "backup/sha256.h"
#include "platform/platform.h"

namespace tw::backup {

namespace {

std::string inSet(const std::string& setPath, const std::string& name) {
    return setPath + platform::kSeparator + name;
}

// Why a file cannot be read, in the system's words (or ours, for a cloud
// file), without the operation and the path: short enough for a column.
std::string readFailure(const platform::FileError& error) {
    std::string text =
        error.detail().empty() ? platform::systemErrorText(error.code()) : error.detail();
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

// What restoring the save at `savePath` would do, its copy being intact: the
// restore's own comparisons of the save's current bytes with the manifest.
SaveOutlook outlookOfSave(const std::string& savePath, const ManifestEntry& entry) {
    SaveOutlook out{entry.file, entry.copy, RestoreOutlook::Restorable, {}};
    if (!platform::pathExists(savePath)) return out;  // a save that is gone is restored
    try {
        const std::string current = sha256Hex(platform::readWholeFile(savePath));
        if (current == entry.sha256)
            out.outlook = RestoreOutlook::AlreadyAsBackedUp;
        else if (current != entry.writtenSha256)
            out.outlook = RestoreOutlook::ChangedSince;
    } catch (const platform::FileError& error) {
        out.outlook = RestoreOutlook::Unreadable;
        out.reason = "存档暂时无法读取：" + readFailure(error);
    }
    return out;
}

// Removes a file of the set; a read-only copy (it keeps the save's
// attributes) is made writable first, since Windows refuses to delete it.
void removeFromSet(const std::string& path) {
    platform::FileStatus status = platform::fileStatus(path);
    if (status.attributes & platform::kAttrReadOnly) {
        status.attributes &= ~static_cast<uint32_t>(platform::kAttrReadOnly);
        platform::setFileStatus(path, status);
    }
    platform::removeFile(path);
}

}  // namespace

Manifest ReadManifest(const std::string& setPath) {
    const std::vector<uint8_t> bytes = platform::readWholeFile(inSet(setPath, kManifestName));
    return ManifestFromJson(std::string(bytes.begin(), bytes.end()));
}

CopyCheck CheckCopy(const std::string& copyPath, const ManifestEntry& entry) {
    if (!platform::pathExists(copyPath)) return {CopyState::Damaged, "备份副本不存在"};
    try {
        const std::vector<uint8_t> copy = platform::readWholeFile(copyPath);
        if (copy.size() == entry.size && sha256Hex(copy) == entry.sha256)
            return {CopyState::Intact, {}};
        return {CopyState::Damaged, "备份副本与清单中的校验值不符"};
    } catch (const platform::FileError& error) {
        return {CopyState::Unreadable, readFailure(error)};
    }
}

const char* toString(SetIntegrity integrity) {
    switch (integrity) {
        case SetIntegrity::Complete:
            return "complete";
        case SetIntegrity::DamagedCopies:
            return "damaged-copies";
        case SetIntegrity::UnreadableCopies:
            return "unreadable-copies";
        case SetIntegrity::ManifestUnreadable:
            return "manifest-unreadable";
    }
    return "manifest-unreadable";
}

const char* toString(RestoreOutlook outlook) {
    switch (outlook) {
        case RestoreOutlook::Restorable:
            return "restorable";
        case RestoreOutlook::AlreadyAsBackedUp:
            return "already-restored";
        case RestoreOutlook::ChangedSince:
            return "changed-since";
        case RestoreOutlook::DamagedCopy:
            return "damaged-copy";
        case RestoreOutlook::Unreadable:
            return "unreadable";
    }
    return "unreadable";
}

std::string OutlookText(RestoreOutlook outlook) {
    switch (outlook) {
        case RestoreOutlook::Restorable:
            return "可以恢复";
        case RestoreOutlook::AlreadyAsBackedUp:
            return "已是备份中的版本";
        case RestoreOutlook::ChangedSince:
            return "同步后又保存过";
        case RestoreOutlook::DamagedCopy:
            return "副本损坏";
        case RestoreOutlook::Unreadable:
            return "暂时无法读取";
    }
    return "暂时无法读取";
}

SetInspection InspectBackupSet(const std::string& saveDirectory, const std::string& setPath,
                               const std::atomic<bool>* stop) {
    SetInspection inspection;
    SetCheck& check = inspection.check;
    Manifest manifest;
    try {
        manifest = ReadManifest(setPath);
    } catch (const platform::FileError& error) {
        check.problem = platform::chineseText(error);
        return inspection;
    } catch (const ManifestError& error) {
        check.problem = error.what();
        return inspection;
    }
    for (const ManifestEntry& entry : manifest.saves) {
        if (stop && stop->load()) {
            check.stopped = true;
            break;
        }
        const CopyCheck copy = CheckCopy(inSet(setPath, entry.copy), entry);
        // Told to stop while the copy was read: the save is not read as well.
        if (stop && stop->load()) {
            check.stopped = true;
            break;
        }
        switch (copy.state) {
            case CopyState::Intact:
                inspection.saves.push_back(
                    saveDirectory.empty()
                        ? SaveOutlook{entry.file, entry.copy, RestoreOutlook::Restorable, {}}
                        : outlookOfSave(platform::withSeparator(saveDirectory) + entry.file,
                                        entry));
                break;
            case CopyState::Damaged:
                ++check.damaged;
                inspection.saves.push_back(
                    {entry.file, entry.copy, RestoreOutlook::DamagedCopy, copy.reason});
                break;
            case CopyState::Unreadable:
                if (check.unreadable++ == 0) check.problem = copy.reason;
                inspection.saves.push_back({entry.file, entry.copy, RestoreOutlook::Unreadable,
                                            "备份副本暂时无法读取：" + copy.reason});
                break;
        }
    }
    check.integrity = check.damaged > 0      ? SetIntegrity::DamagedCopies
                      : check.unreadable > 0 ? SetIntegrity::UnreadableCopies
                                             : SetIntegrity::Complete;
    return inspection;
}

SetCheck CheckBackupSet(const std::string& setPath, const std::atomic<bool>* stop) {
    // Without a save folder only the copies are read.
    return InspectBackupSet({}, setPath, stop).check;
}

std::string IntegrityText(const SetCheck& check) {
    switch (check.integrity) {
        case SetIntegrity::Complete:
            return "完整";
        case SetIntegrity::DamagedCopies:
            return "有副本损坏";
        case SetIntegrity::UnreadableCopies:
            return "暂时无法读取（" + check.problem + "）";
        case SetIntegrity::ManifestUnreadable:
            return "清单无法读取";
    }
    return "清单无法读取";
}

DeletedSet DeleteBackupSet(const std::string& setPath) {
    const Manifest manifest = ReadManifest(setPath);
    DeletedSet deleted;
    for (const ManifestEntry& entry : manifest.saves) {
        const std::string copy = inSet(setPath, entry.copy);
        // The manifest itself goes last, whatever an entry says.
        if (entry.copy == kManifestName || !platform::pathExists(copy)) continue;
        removeFromSet(copy);
        ++deleted.copiesRemoved;
    }
    removeFromSet(inSet(setPath, kManifestName));
    deleted.folderRemoved = platform::removeEmptyDirectory(setPath);
    return deleted;
}

}  // namespace tw::backup

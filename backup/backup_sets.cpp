#include "backup/backup_sets.h"

#include <algorithm>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "backup/backup_session.h"
#include "backup/sha256.h"
#include "platform/platform.h"
#include "platform/safeguards.h"

namespace tw::backup {

namespace {

std::string inSet(const std::string& setPath, const std::string& name) {
    return setPath + platform::kSeparator + name;
}

// Why a file cannot be read, in the system's words (or ours, for a cloud
// file), without the operation and the path: short enough for a column.
texts::Message readFailure(const platform::FileError& error) {
    if (!error.detail().empty()) return error.detail();
    std::string text = platform::systemErrorText(error.code());
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

// What restoring the save at `savePath` would do, its copy being intact: the
// restore's own comparisons of the save's current bytes with the manifest.
SaveOutlook outlookOfSave(const std::string& savePath, const ManifestEntry& entry) {
    SaveOutlook out{entry.file, entry.copy, RestoreOutlook::Restorable, {}};
    // A save that is a link is left alone by a restore.
    if (platform::isLinkOrHardLinked(savePath)) {
        out.outlook = RestoreOutlook::Unreadable;
        out.reason = texts::Message(texts::MessageId::SaveIsLink, {savePath});
        return out;
    }
    if (!platform::pathExists(savePath)) return out;  // a save that is gone is restored
    try {
        const std::string current = sha256Hex(platform::readWholeFile(savePath, kLargestSaveFile));
        if (current == entry.sha256)
            out.outlook = RestoreOutlook::AlreadyAsBackedUp;
        else if (current != entry.writtenSha256)
            out.outlook = RestoreOutlook::ChangedSince;
    } catch (const platform::FileError& error) {
        out.outlook = RestoreOutlook::Unreadable;
        out.reason = texts::Message(texts::MessageId::SaveUnreadable, {readFailure(error)});
    } catch (const std::bad_alloc&) {
        out.outlook = RestoreOutlook::Unreadable;
        out.reason = texts::Message(texts::MessageId::WorkerOutOfMemory, {savePath});
    }
    return out;
}

// Removes a file of the set. A read-only copy (it keeps the save's
// attributes), which Windows refuses to delete, is made writable first; a
// link or a file with another name elsewhere never is, since its mode and
// times are another file's too: only its name in the set is removed.
void removeFromSet(const std::string& path) {
    if (platform::isLinkOrHardLinked(path)) {
        platform::removeFile(path);
        return;
    }
    const platform::FileStatus status = platform::fileStatus(path);
    if (status.attributes & platform::kAttrReadOnly)
        platform::setFileStatus(path, platform::withoutReadOnly(status));
    platform::removeFile(path);
}

}  // namespace

Manifest ReadManifest(const std::string& setPath) {
    try {
        // Neither the set nor its manifest is read through a link.
        RefuseLink(setPath);
        const std::vector<uint8_t> bytes = platform::readWholeFile(
            inSet(setPath, kManifestName), kLargestManifest, platform::Links::Refuse);
        return ManifestFromJson(std::string(bytes.begin(), bytes.end()));
    } catch (const std::bad_alloc&) {
        throw ManifestError(texts::MessageId::ManifestOutOfMemory);
    }
}

CopyCheck CheckCopy(const std::string& copyPath, const ManifestEntry& entry) {
    // A copy the set made is a file of one name; a link there is no copy.
    if (platform::isLinkOrHardLinked(copyPath))
        return {CopyState::Damaged, texts::MessageId::CopyIsLink};
    if (!platform::pathExists(copyPath)) return {CopyState::Damaged, texts::MessageId::CopyMissing};
    try {
        // A copy longer than the save it keeps is not that save: never read.
        const std::vector<uint8_t> copy = platform::readWholeFile(
            copyPath, std::min(entry.size, kLargestSaveFile), platform::Links::Refuse);
        if (copy.size() == entry.size && sha256Hex(copy) == entry.sha256)
            return {CopyState::Intact, {}};
        return {CopyState::Damaged, texts::MessageId::CopyMismatch};
    } catch (const platform::FileError& error) {
        // Longer than the save it keeps: not that save's bytes. (Anything but
        // a file under the copy's name is not read, and told so.)
        if (error.detail().id == texts::MessageId::FileTooLarge)
            return {CopyState::Damaged, texts::MessageId::CopyMismatch};
        return {CopyState::Unreadable, readFailure(error)};
    } catch (const std::bad_alloc&) {
        return {CopyState::Unreadable,
                texts::Message(texts::MessageId::WorkerOutOfMemory, {copyPath})};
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

texts::Message OutlookMessage(RestoreOutlook outlook) {
    using texts::MessageId;
    switch (outlook) {
        case RestoreOutlook::Restorable:
            return MessageId::OutlookRestorable;
        case RestoreOutlook::AlreadyAsBackedUp:
            return MessageId::OutlookAlreadyAsBackedUp;
        case RestoreOutlook::ChangedSince:
            return MessageId::OutlookChangedSince;
        case RestoreOutlook::DamagedCopy:
            return MessageId::OutlookDamagedCopy;
        case RestoreOutlook::Unreadable:
            break;
    }
    return MessageId::OutlookUnreadable;
}

SetInspection InspectBackupSet(const std::string& saveDirectory, const std::string& setPath,
                               const std::atomic<bool>* stop) {
    SetInspection inspection;
    SetCheck& check = inspection.check;
    Manifest manifest;
    try {
        manifest = ReadManifest(setPath);
    } catch (const platform::FileError& error) {
        check.problem = platform::errorText(error);
        return inspection;
    } catch (const ManifestError& error) {
        check.problem = error.text();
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
                inspection.saves.push_back(
                    {entry.file, entry.copy, RestoreOutlook::Unreadable,
                     texts::Message(texts::MessageId::CopyUnreadable, {copy.reason})});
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

texts::Message IntegrityMessage(const SetCheck& check) {
    using texts::MessageId;
    switch (check.integrity) {
        case SetIntegrity::Complete:
            return MessageId::SetIntact;
        case SetIntegrity::DamagedCopies:
            return MessageId::SetDamagedCopy;
        case SetIntegrity::UnreadableCopies:
            return texts::Message(MessageId::SetUnreadableCopy, {check.problem});
        case SetIntegrity::ManifestUnreadable:
            break;
    }
    return MessageId::SetManifestUnreadable;
}

namespace {

// The names of the entries in `folder`, "." and ".." left out. Throws
// platform::FileError when it cannot be listed.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const platform::DirectoryEntry& entry :
         platform::findFiles(platform::withSeparator(folder) + "*")) {
        if (entry.name != "." && entry.name != "..") names.push_back(entry.name);
    }
    return names;
}

// True when every entry left in `folder` is one of the files `removed` names.
bool onlyRemovedFilesLeft(const std::string& folder, const std::vector<std::string>& removed) {
    const std::vector<std::string> left = namesIn(folder);
    return std::all_of(left.begin(), left.end(), [&](const std::string& name) {
        return std::any_of(removed.begin(), removed.end(),
                           [&](const std::string& gone) { return SameFileName(gone, name); });
    });
}

// Removes one file of the set aside. False when it is still there: it could
// not be removed, or a look at it failed (never taken for "gone").
bool removedFromSet(const std::string& path) {
    try {
        if (platform::pathKind(path) == platform::PathKind::Nothing) return true;
        removeFromSet(path);
        return true;
    } catch (const platform::FileError&) {
        return false;
    }
}

// Writes `manifest` into the set aside at `aside`, naming only the copies
// that stayed. False when it cannot be written.
bool rewriteManifest(const std::string& aside, const Manifest& manifest) {
    const std::string text = ManifestToJson(manifest);
    const std::span<const uint8_t> parts[] = {
        {reinterpret_cast<const uint8_t*>(text.data()), text.size()}};
    try {
        const std::string path = inSet(aside, kManifestName);
        const platform::FileStatus status = platform::withoutReadOnly(platform::fileStatus(path));
        platform::replaceFileAtomically(path, parts, status);
        return true;
    } catch (const platform::FileError&) {
        return false;
    }
}

// Removes what `manifest` names in the set renamed aside at `aside`: its
// copies, then the manifest once every copy is gone, then the folder once
// empty; a folder still holding files of its own gets back the set's name
// `original`. Never throws: what stayed is in the result.
DeletedSet removeAside(const std::string& aside, const Manifest& manifest,
                       const std::string& original) {
    DeletedSet deleted;
    std::vector<std::string> removed;
    Manifest left = manifest;
    left.saves.clear();
    for (const ManifestEntry& entry : manifest.saves) {
        // The manifest itself goes last, whatever an entry says.
        if (SameFileName(entry.copy, kManifestName)) continue;
        const std::string copy = inSet(aside, entry.copy);
        const bool wasThere = platform::pathExists(copy);
        if (removedFromSet(copy)) {
            if (wasThere) ++deleted.copiesRemoved;
            removed.push_back(entry.copy);
        } else {
            deleted.stayed.push_back(entry.copy);
            left.saves.push_back(entry);
        }
    }
    if (!deleted.stayed.empty()) {
        // The manifest stays with the copies, naming only those: the folder
        // aside is never a set, but what finishes it goes by the manifest.
        // Should even that write fail, it names copies that are gone, which
        // the next attempt passes over.
        (void)rewriteManifest(aside, left);
        deleted.stayed.emplace_back(kManifestName);
        deleted.stayedIn = aside;
        return deleted;
    }
    if (!removedFromSet(inSet(aside, kManifestName))) {
        deleted.stayed.emplace_back(kManifestName);
        deleted.stayedIn = aside;
        return deleted;
    }
    removed.emplace_back(kManifestName);
    platform::removeAbandonedTemporaryFiles(aside);
    try {
        deleted.folderRemoved = platform::removeEmptyDirectory(aside);
        // A removed file that another program (the manager's own check, a
        // scanner) still has open stays in the folder until it is closed
        // (Windows' delete pending): the folder goes with the next sweep.
        if (!deleted.folderRemoved && onlyRemovedFilesLeft(aside, removed)) {
            deleted.finishedLater = true;
            deleted.folderRemoved = true;
            return deleted;
        }
    } catch (const platform::FileError&) {
        // The folder itself stays aside, emptied, for the next sweep.
        deleted.finishedLater = true;
        deleted.folderRemoved = true;
        return deleted;
    }
    if (!deleted.folderRemoved && !platform::pathExists(original)) {
        try {
            platform::renameFolder(aside, original);
        } catch (const platform::FileError&) {
            // The player's files stay in the folder aside; nothing lists it as a set.
        }
    }
    return deleted;
}

}  // namespace

DeletedSet DeleteBackupSet(const std::string& setPath) {
    std::string path = setPath;
    while (path.size() > 1 && (path.back() == '/' || path.back() == platform::kSeparator))
        path.pop_back();
    const Manifest manifest = ReadManifest(path);
    const std::string aside = path + kDeletingSuffix;
    // What an earlier deletion of a set of this name left goes first; if it
    // cannot, the rename below refuses to go over it and nothing is deleted.
    if (platform::pathExists(aside)) (void)FinishDeletingSet(aside);
    platform::renameFolder(path, aside);
    return removeAside(aside, manifest, path);
}

DeletedSet FinishDeletingSet(const std::string& asidePath) {
    const std::string original =
        asidePath.substr(0, asidePath.size() - std::string_view(kDeletingSuffix).size());
    DeletedSet unfinished;
    unfinished.stayedIn = asidePath;
    // A manifest already gone names nothing left to remove; one that
    // cannot be read now keeps everything for a later call.
    Manifest manifest;
    try {
        if (platform::pathKind(inSet(asidePath, kManifestName)) != platform::PathKind::Nothing)
            manifest = ReadManifest(asidePath);
    } catch (const platform::FileError&) {
        unfinished.stayed.emplace_back(kManifestName);
        return unfinished;
    } catch (const ManifestError&) {
        unfinished.stayed.emplace_back(kManifestName);
        return unfinished;
    }
    return removeAside(asidePath, manifest, original);
}

std::vector<SetBeingDeleted> SetsBeingDeleted(const std::string& saveDirectory) {
    const std::string root = platform::withSeparator(saveDirectory) + kBackupFolderName;
    std::vector<SetBeingDeleted> sets;
    if (platform::isLink(root)) return sets;
    for (const platform::DirectoryEntry& entry :
         platform::findFiles(root + platform::kSeparator + "*")) {
        if (!entry.isDirectory || entry.isLink || !IsSetBeingDeleted(entry.name)) continue;
        SetBeingDeleted set{entry.fullPath, namesIn(entry.fullPath)};
        std::sort(set.files.begin(), set.files.end());
        sets.push_back(std::move(set));
    }
    std::sort(sets.begin(), sets.end(),
              [](const SetBeingDeleted& a, const SetBeingDeleted& b) { return a.path < b.path; });
    return sets;
}

NamedSet FindNamedSet(const std::string& saveDirectory, const std::string& given) {
    const std::string root = platform::withSeparator(saveDirectory) + kBackupFolderName;
    std::string text = given;
    while (text.size() > 1 && (text.back() == '/' || text.back() == platform::kSeparator))
        text.pop_back();
    const auto notHere = [&] {
        return NamedSet{
            {}, platform::isDirectory(given) ? SetNotNamed::InOtherFolder : SetNotNamed::NoSuchSet};
    };
    std::string name = text;
    if (platform::namesAPath(text)) {
        const std::size_t cut = text.find_last_of(platform::kSeparator == '\\' ? "\\/" : "/");
        const std::string parent = cut == 0 ? text.substr(0, 1) : text.substr(0, cut);
        name = text.substr(cut + 1);
        const auto parentIs = platform::fileIdentity(parent);
        const auto rootIs = platform::fileIdentity(root);
        if (!parentIs || !rootIs || !(*parentIs == *rootIs)) return notHere();
    }
    if (!IsPlainFileName(name) || IsSetBeingDeleted(name)) return notHere();
    std::string path = root + platform::kSeparator + name;
    // Looked at before anything follows the name.
    if (platform::isLink(path)) return {{}, SetNotNamed::Link};
    if (!platform::isDirectory(path)) return notHere();
    if (!IsSetName(name)) return {{}, SetNotNamed::NotASet};
    return {std::move(path), SetNotNamed::None};
}

}  // namespace tw::backup

#include "backup/backup_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>

#include "backup/backup_sets.h"
#include "backup/sha256.h"

namespace tw::backup {

namespace {

// The moment as "20261214-113005Z" (folder names) and "2026-12-14T11:30:05Z".
struct Stamp {
    std::string folder;
    std::string iso;
};

Stamp stampNow() {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    Stamp stamp{{}, IsoUtcText(now.count())};
    // The folder name is the same moment without the separators.
    for (const char c : stamp.iso) {
        if (c == 'T')
            stamp.folder += '-';
        else if (c != '-' && c != ':')
            stamp.folder += c;
    }
    return stamp;
}

std::string backupRoot(const std::string& saveDirectory) {
    return platform::withSeparator(saveDirectory) + kBackupFolderName;
}

// Removes a file this session wrote that no manifest names; best effort, as
// the failure that makes it useless is the one to report.
void removeUnnamed(const std::string& path) {
    try {
        platform::removeFile(path);
    } catch (const platform::FileError&) {
        // Left in the set; restores go by the manifest, so it is never used.
    }
}

}  // namespace

void RefuseLink(const std::string& path) {
    if (platform::isLink(path)) {
        throw platform::FileError(platform::FileOperation::OpenFolder, path, 0,
                                  texts::Message(texts::MessageId::FolderIsLink, {path}));
    }
}

std::string IsoUtcText(int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds moment{std::chrono::seconds{seconds}};
    const auto day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss time{moment - day};
    // Room for every value the fields can hold, so the compiler sees no
    // truncation whatever it infers about them.
    char text[64];
    (void)std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", int(date.year()),
                        unsigned(date.month()), unsigned(date.day()), long(time.hours().count()),
                        long(time.minutes().count()), long(time.seconds().count()));
    return text;
}

bool IsSetBeingDeleted(std::string_view folderName) {
    const std::string_view suffix = kDeletingSuffix;
    return folderName.size() > suffix.size() && folderName.ends_with(suffix);
}

void RemoveAbandonedTemporaryFiles(const std::string& saveDirectory) {
    const std::string root = backupRoot(saveDirectory);
    // Nothing is removed through a link or junction.
    if (platform::isLink(root)) return;
    for (const platform::DirectoryEntry& entry :
         platform::findFiles(root + platform::kSeparator + "*")) {
        if (!entry.isDirectory || entry.isLink || entry.name == "." || entry.name == "..") continue;
        if (IsSetBeingDeleted(entry.name))
            FinishDeletingSet(entry.fullPath);
        else
            platform::removeAbandonedTemporaryFiles(entry.fullPath);
    }
}

BackupSession::BackupSession(std::string saveDirectory, SetMaker madeBy, std::string restoredFrom)
    : saveDirectory_(std::move(saveDirectory)) {
    manifest_.madeBy = madeBy;
    manifest_.restoredFrom = std::move(restoredFrom);
    RemoveAbandonedTemporaryFiles(saveDirectory_);
}

BackupSession::~BackupSession() {
    if (folder_.empty() || !setPath_.empty()) return;
    // The set names no copy: nothing in it can be restored. Its failed copy
    // was removed where it failed; a temporary file of a write cut short
    // goes now.
    try {
        platform::removeAbandonedTemporaryFiles(folder_);
        platform::removeFolder(folder_);
    } catch (const platform::FileError&) {
        // Left for the player to see; it lists as a set without a manifest.
    }
}

std::string BackupSession::keep(const SaveToKeep& save) {
    const std::string root = backupRoot(saveDirectory_);
    const std::string file = platform::fileNameOf(save.savePath);
    // A name the manifest could not carry back would leave a copy that no
    // restore finds; such a save is not backed up, so not rewritten either.
    if (!IsPlainFileName(file)) {
        // (Only POSIX names can hold a backslash or a colon.)
        throw platform::FileError(platform::FileOperation::Create,
                                  root + platform::kSeparator + file, 0,
                                  texts::Message(file.find_first_of("\\:") != std::string::npos
                                                     ? texts::MessageId::BackupNameNotPlain
                                                     : texts::MessageId::BackupNameNotUtf8));
    }
    if (folder_.empty()) {
        platform::createDirectory(root);
        RefuseLink(root);
        // Sets made within the same second get "-01", "-02", ... after the
        // time, which still sorts after the first one.
        const Stamp stamp = stampNow();
        for (int n = 0;; ++n) {
            char suffix[16] = "";
            if (n > 0) (void)std::snprintf(suffix, sizeof suffix, "-%02d", n);
            const std::string candidate = root + platform::kSeparator + stamp.folder + suffix;
            if (platform::createDirectory(candidate)) {
                RefuseLink(candidate);
                folder_ = candidate;
                break;
            }
            if (n == 99)
                throw platform::FileError(platform::FileOperation::CreateFolder, candidate, 0,
                                          texts::Message(texts::MessageId::BackupTooManySameName));
        }
        manifest_.created = stamp.iso;
        manifest_.saveDirectory = saveDirectory_;
    }

    ManifestEntry entry;
    entry.file = file;
    // "<save name>.bak": no rule that finds saves by their ending (a cloud
    // client's, a backup tool's) takes the copy for a save.
    entry.copy = entry.file + kCopySuffix;
    entry.size = save.oldBytes.size();
    entry.sha256 = sha256Hex(save.oldBytes);
    uint64_t written = 0;
    for (const auto part : save.newParts) written += part.size();
    entry.writtenSize = written;
    entry.writtenSha256 = sha256Hex(save.newParts);
    entry.scenario = save.scenarioPath;
    entry.status = save.status;
    entry.status.size = entry.size;

    // The copy: written through a temporary file, flushed and renamed, read
    // back, then given the save's attributes and time stamps (last, since
    // reading it may move its access time).
    std::string copyPath = folder_ + platform::kSeparator + entry.copy;
    const std::span<const uint8_t> copyParts[] = {save.oldBytes};
    platform::FileStatus writable = save.status;
    writable.attributes &= ~static_cast<uint32_t>(platform::kAttrReadOnly);
    platform::replaceFileAtomically(copyPath, copyParts, writable);
    try {
        if (sha256Hex(platform::readWholeFile(copyPath)) != entry.sha256) {
            throw platform::FileError(platform::FileOperation::Read, copyPath, 0,
                                      texts::Message(texts::MessageId::BackupCopyMismatch));
        }
        platform::setFileStatus(copyPath, save.status);
    } catch (const platform::FileError&) {
        removeUnnamed(copyPath);
        throw;
    }

    // The manifest names the copy before the save is replaced, so a run
    // stopped at any moment leaves a set whose manifest matches its files.
    manifest_.saves.push_back(entry);
    const std::string manifestPath = folder_ + platform::kSeparator + kManifestName;
    try {
        writeManifest();
    } catch (...) {
        manifest_.saves.pop_back();
        // With no manifest in the set, nothing names the copy. (Once a
        // manifest is there, the failed write may still have put the new
        // one in place, which names the copy: it stays.)
        if (setPath_.empty() && !platform::pathExists(manifestPath)) removeUnnamed(copyPath);
        throw;
    }
    setPath_ = folder_;
    return copyPath;
}

void BackupSession::writeManifest() {
    const std::string text = ManifestToJson(manifest_);
    const std::span<const uint8_t> manifestParts[] = {
        {reinterpret_cast<const uint8_t*>(text.data()), text.size()}};
    platform::FileStatus manifestStatus;
    manifestStatus.times.creation = std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
    platform::replaceFileAtomically(folder_ + platform::kSeparator + kManifestName, manifestParts,
                                    manifestStatus);
}

void BackupSession::withdraw(const std::string& savePath) {
    const std::string file = platform::fileNameOf(savePath);
    const auto named = std::find_if(manifest_.saves.rbegin(), manifest_.saves.rend(),
                                    [&](const ManifestEntry& e) { return e.file == file; });
    if (named == manifest_.saves.rend()) return;
    const auto at = std::distance(manifest_.saves.begin(), std::next(named).base());
    const ManifestEntry entry = *named;
    manifest_.saves.erase(manifest_.saves.begin() + at);
    const auto putBack = [&] { manifest_.saves.insert(manifest_.saves.begin() + at, entry); };
    const std::string copyPath = folder_ + platform::kSeparator + entry.copy;
    if (manifest_.saves.empty()) {
        // Nothing left to restore: the manifest goes first, so no manifest
        // ever names a missing copy, and the session's end removes the folder.
        const std::string manifestPath = folder_ + platform::kSeparator + kManifestName;
        try {
            platform::removeFile(manifestPath);
        } catch (const platform::FileError&) {
            putBack();
            throw;
        }
        setPath_.clear();
    } else {
        try {
            writeManifest();
        } catch (const platform::FileError&) {
            putBack();
            throw;
        }
    }
    // The copy no manifest names: a read-only one is made writable first.
    try {
        platform::FileStatus status = platform::fileStatus(copyPath);
        if (status.attributes & platform::kAttrReadOnly) {
            status.attributes &= ~static_cast<uint32_t>(platform::kAttrReadOnly);
            platform::setFileStatus(copyPath, status);
        }
    } catch (const platform::FileError&) {
    }
    removeUnnamed(copyPath);
}

}  // namespace tw::backup

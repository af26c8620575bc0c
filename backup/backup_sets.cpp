#include "backup/backup_sets.h"

#include "backup/backup_session.h"
#include "backup/sha256.h"
#include "platform/platform.h"

namespace tw::backup {

namespace {

std::string inSet(const std::string& setPath, const std::string& name) {
    return setPath + platform::kSeparator + name;
}

bool copyChecksOut(const std::string& path, const ManifestEntry& entry) {
    try {
        const std::vector<uint8_t> copy = platform::readWholeFile(path);
        return copy.size() == entry.size && sha256Hex(copy) == entry.sha256;
    } catch (const platform::FileError&) {
        return false;
    }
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

SetCheck CheckBackupSet(const std::string& setPath) {
    SetCheck check;
    Manifest manifest;
    try {
        manifest = ReadManifest(setPath);
    } catch (const platform::FileError& error) {
        check.problemText = platform::errorText(error);
        check.problem = texts::Chinese(check.problemText);
        return check;
    } catch (const ManifestError& error) {
        check.problemText = error.text();
        check.problem = error.what();
        return check;
    }
    for (const ManifestEntry& entry : manifest.saves) {
        if (!copyChecksOut(inSet(setPath, entry.copy), entry)) ++check.damaged;
    }
    check.integrity = check.damaged == 0 ? SetIntegrity::Complete : SetIntegrity::DamagedCopies;
    return check;
}

std::string IntegrityText(const SetCheck& check) {
    switch (check.integrity) {
        case SetIntegrity::Complete:
            return texts::Chinese(texts::MessageId::SetIntact);
        case SetIntegrity::DamagedCopies:
            return texts::Chinese(texts::MessageId::SetDamagedCopy);
        case SetIntegrity::ManifestUnreadable:
            break;
    }
    return texts::Chinese(texts::MessageId::SetManifestUnreadable);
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

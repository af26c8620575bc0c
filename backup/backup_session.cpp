#include "backup/backup_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <new>
#include <utility>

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

// Removes a file this session wrote into its set that no manifest names;
// best effort, as the failure that makes it useless is the one to report.
void removeUnnamed(const platform::HeldFolder& set, const std::string& name) {
    try {
        set.removeFile(name);
    } catch (const platform::FileError&) {
        // Left in the set; restores go by the manifest, so it is never used.
    }
}

// The same by path, for a copy made ahead that is dropped unnamed.
void removeUnnamed(const std::string& path) {
    try {
        platform::removeFile(path);
    } catch (const platform::FileError&) {
        // Left in the set; the next command's sweep removes it.
    }
}

}  // namespace

void RefuseLink(const std::string& path) {
    // "link/" would be looked at through the link.
    std::string name = path;
    while (name.size() > 1 && (name.back() == '/' || name.back() == platform::kSeparator))
        name.pop_back();
    if (platform::isLink(name)) {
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

bool IsSetBeingMade(std::string_view folderName) {
    const std::string_view suffix = kMakingSuffix;
    return folderName.size() > suffix.size() && folderName.ends_with(suffix);
}

namespace {

// The copies in the set at `set` that its manifest does not name: made for
// a save that a command cut short did not replace (or whose withdrawal left
// its copy behind). Nothing restores them, so they go. A set whose manifest
// cannot be read now keeps everything. Best effort, like every sweep.
void removeUnnamedCopies(const std::string& set) {
    try {
        const Manifest manifest = ReadManifest(set);
        for (const platform::DirectoryEntry& entry :
             platform::findFiles(set + platform::kSeparator + "*")) {
            if (entry.isDirectory || entry.isLink ||
                !std::string_view(entry.name).ends_with(kCopySuffix))
                continue;
            const bool named = std::any_of(
                manifest.saves.begin(), manifest.saves.end(),
                [&](const ManifestEntry& e) { return SameFileName(e.copy, entry.name); });
            if (named) continue;
            const platform::FileStatus status = platform::fileStatus(entry.fullPath);
            if (status.attributes & platform::kAttrReadOnly)
                platform::setFileStatus(entry.fullPath, platform::withoutReadOnly(status));
            platform::removeFile(entry.fullPath);
        }
    } catch (const ManifestError&) {
    } catch (const platform::FileError&) {
        // Left for the next command.
    }
}

// What a command cut short left of a set being made at `making`: with a
// manifest that names a copy, the set it was about to be, so it takes its
// name; otherwise, when it holds only copies, a manifest and temporary files
// (Tarnwell's own), it goes. Anything else is the player's and stays. Best
// effort: what cannot be done now waits for the next command.
void finishMaking(const std::string& making) {
    const std::string named =
        making.substr(0, making.size() - std::string_view(kMakingSuffix).size());
    try {
        platform::removeAbandonedTemporaryFiles(making);
        bool namesACopy = false;
        try {
            namesACopy = !ReadManifest(making).saves.empty();
        } catch (const ManifestError&) {
        } catch (const platform::FileError&) {
            if (platform::pathKind(making + platform::kSeparator + kManifestName) !=
                platform::PathKind::Nothing)
                return;  // there, but not readable now: decided later
        }
        if (namesACopy) {
            if (platform::pathKind(named) == platform::PathKind::Nothing) {
                platform::renameFolder(making, named);
                removeUnnamedCopies(named);
            }
            return;
        }
        std::vector<std::string> files;
        for (const platform::DirectoryEntry& entry :
             platform::findFiles(making + platform::kSeparator + "*")) {
            if (entry.name == "." || entry.name == "..") continue;
            const bool ours = !entry.isDirectory && !entry.isLink &&
                              (SameFileName(entry.name, kManifestName) ||
                               std::string_view(entry.name).ends_with(kCopySuffix));
            if (!ours) return;
            files.push_back(entry.fullPath);
        }
        for (const std::string& file : files) {
            const platform::FileStatus status = platform::fileStatus(file);
            if (status.attributes & platform::kAttrReadOnly)
                platform::setFileStatus(file, platform::withoutReadOnly(status));
            platform::removeFile(file);
        }
        (void)platform::removeEmptyDirectory(making);
    } catch (const platform::FileError&) {
        // Left for the next command.
    }
}

constexpr std::size_t kSetTimeLength = std::string_view("20261214-113005Z").size();

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

unsigned numberOf(std::string_view digits) {
    unsigned value = 0;
    for (const char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
    return value;
}

// The number within its second of a set named `name` (IsSetName): 0 for the
// first, 1 to 99 for "-01" to "-99".
unsigned sequenceOf(std::string_view name) {
    return name.size() > kSetTimeLength ? numberOf(name.substr(kSetTimeLength + 1)) : 0;
}

}  // namespace

bool IsSetName(std::string_view name) {
    if (name.size() != kSetTimeLength && name.size() != kSetTimeLength + 3) return false;
    const std::string_view date = name.substr(0, 8), time = name.substr(9, 6);
    if (!allDigits(date) || name[8] != '-' || !allDigits(time) || name[15] != 'Z') return false;
    if (name.size() > kSetTimeLength) {
        const std::string_view number = name.substr(kSetTimeLength + 1);
        if (name[kSetTimeLength] != '-' || !allDigits(number) || numberOf(number) == 0)
            return false;
    }
    const std::chrono::year_month_day day{
        std::chrono::year{static_cast<int>(numberOf(date.substr(0, 4)))},
        std::chrono::month{numberOf(date.substr(4, 2))},
        std::chrono::day{numberOf(date.substr(6, 2))}};
    return day.ok() && numberOf(time.substr(0, 2)) < 24 && numberOf(time.substr(2, 2)) < 60 &&
           numberOf(time.substr(4, 2)) < 60;
}

bool IsNewerSetName(std::string_view a, std::string_view b) {
    // The time has a fixed width, digits from the year down: its text order
    // is its time order.
    const int byTime = a.substr(0, kSetTimeLength).compare(b.substr(0, kSetTimeLength));
    if (byTime != 0) return byTime > 0;
    return sequenceOf(a) > sequenceOf(b);
}

void RemoveAbandonedTemporaryFiles(const std::string& saveDirectory) {
    const std::string root = backupRoot(saveDirectory);
    // Nothing is removed through a link or junction.
    if (platform::isLink(root)) return;
    std::vector<platform::DirectoryEntry> entries;
    try {
        entries = platform::findFiles(root + platform::kSeparator + "*");
    } catch (const platform::FileError&) {
        // A sweep is best effort: what it could not see waits for the next.
        return;
    }
    for (const platform::DirectoryEntry& entry : entries) {
        if (!entry.isDirectory || entry.isLink || entry.name == "." || entry.name == "..") continue;
        if (IsSetBeingDeleted(entry.name))
            (void)FinishDeletingSet(entry.fullPath);
        else if (IsSetBeingMade(entry.name))
            finishMaking(entry.fullPath);
        else if (IsSetName(entry.name)) {  // a folder that is no set is not ours to sweep
            platform::removeAbandonedTemporaryFiles(entry.fullPath);
            removeUnnamedCopies(entry.fullPath);
        }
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
    // Nothing is tidied by the set's name once it no longer leads to the
    // folder held: what is there now is not the session's. The folder is let
    // go first (Windows removes or renames no folder that is held).
    bool inPlace = false;
    try {
        inPlace = root_->holds(*set_, platform::fileNameOf(folder_));
    } catch (const platform::FileError&) {
    }
    set_.reset();
    root_.reset();
    if (!inPlace) return;
    if (folder_ != named_) {
        // The set never took its name: nothing in it can be restored. What
        // it holds is Tarnwell's own and goes now, or with the next command.
        finishMaking(folder_);
        return;
    }
    // Every copy was withdrawn, the manifest first: the emptied set goes.
    try {
        platform::removeAbandonedTemporaryFiles(folder_);
        platform::removeFolder(folder_);
    } catch (const platform::FileError&) {
        // Left for the player to see; it lists as a set without a manifest.
    }
}

namespace {

// A name the manifest could not carry back would leave a copy that no
// restore finds; such a save is not backed up, so not rewritten either.
void refuseUnnamable(const std::string& root, const std::string& file) {
    if (!IsPlainFileName(file)) {
        // (Only POSIX names can hold a backslash or a colon.)
        throw platform::FileError(platform::FileOperation::Create,
                                  root + platform::kSeparator + file, 0,
                                  texts::Message(file.find_first_of("\\:") != std::string::npos
                                                     ? texts::MessageId::BackupNameNotPlain
                                                     : texts::MessageId::BackupNameNotUtf8));
    }
}

}  // namespace

CopyInSet::CopyInSet(CopyInSet&& other) noexcept
    : path_(std::exchange(other.path_, {})), entry_(std::move(other.entry_)) {}

CopyInSet& CopyInSet::operator=(CopyInSet&& other) noexcept {
    if (this != &other) {
        discard();
        path_ = std::exchange(other.path_, {});
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void CopyInSet::discard() noexcept {
    if (path_.empty()) return;
    // A copy with the save's read-only mark is made writable first.
    try {
        const platform::FileStatus status = platform::fileStatus(path_);
        if (status.attributes & platform::kAttrReadOnly)
            platform::setFileStatus(path_, platform::withoutReadOnly(status));
    } catch (const platform::FileError&) {
    } catch (const std::bad_alloc&) {
    }
    try {
        removeUnnamed(path_);
    } catch (const std::bad_alloc&) {
    }
    path_.clear();
}

CopyInSet CopyOutcome::take() {
    if (failure) std::rethrow_exception(failure);
    return std::move(made);
}

std::string BackupSession::keep(const SaveToKeep& save) {
    refuseUnnamable(backupRoot(saveDirectory_), platform::fileNameOf(save.savePath));
    if (folder_.empty()) makeSet();
    return name(copy(save));
}

void BackupSession::makeSet() {
    const std::string root = backupRoot(saveDirectory_);
    platform::createDirectory(root);
    RefuseLink(root);
    // Held from now on, as the set folder below (a link is refused):
    // neither can be swapped for a link that would take the copies
    // elsewhere.
    try {
        root_ = std::make_unique<platform::HeldFolder>(root);
    } catch (const platform::FileError& error) {
        // What cannot be done then is making the set there.
        if (!error.detail().empty()) throw;
        throw platform::FileError(platform::FileOperation::CreateFolder, root, error.code());
    }
    // Sets made within the same second get "-01", "-02", ... after the
    // time, which still sorts after the first one.
    const Stamp stamp = stampNow();
    const std::string inRoot = root + platform::kSeparator;
    for (int n = 0;; ++n) {
        char suffix[16] = "";
        if (n > 0) (void)std::snprintf(suffix, sizeof suffix, "-%02d", n);
        const std::string name = stamp.folder + suffix;
        const std::string candidate = inRoot + name;
        // Made under a name no listing takes, and named once its
        // manifest names the first copy.
        if (platform::pathKind(candidate) == platform::PathKind::Nothing &&
            (set_ = root_->makeFolder(name + kMakingSuffix))) {
            folder_ = candidate + kMakingSuffix;
            named_ = candidate;
            break;
        }
        if (n == 99)
            throw platform::FileError(platform::FileOperation::CreateFolder, candidate, 0,
                                      texts::Message(texts::MessageId::BackupTooManySameName));
    }
    manifest_.created = stamp.iso;
    manifest_.saveDirectory = saveDirectory_;
}

CopyInSet BackupSession::copy(const SaveToKeep& save) const {
    const std::string file = platform::fileNameOf(save.savePath);
    refuseUnnamable(backupRoot(saveDirectory_), file);

    ManifestEntry entry;
    entry.file = file;
    // "<save name>.bak": no rule that finds saves by their ending (a cloud
    // client's, a backup tool's) takes the copy for a save.
    entry.copy = entry.file + kCopySuffix;
    entry.size = save.oldBytes.size();
    entry.sha256 = save.oldDigest ? HexDigest(*save.oldDigest) : sha256Hex(save.oldBytes);
    uint64_t written = 0;
    for (const auto part : save.newParts) written += part.size();
    entry.writtenSize = written;
    entry.writtenSha256 =
        save.writtenDigest ? HexDigest(*save.writtenDigest) : sha256Hex(save.newParts);
    entry.scenario = save.scenarioPath;
    entry.status = save.status;
    entry.status.size = entry.size;

    // The copy: written through a temporary file, flushed and renamed, read
    // back, then given the save's attributes and time stamps (last, since
    // reading it may move its access time).
    std::string copyPath = folder_ + platform::kSeparator + entry.copy;
    const std::span<const uint8_t> copyParts[] = {save.oldBytes};
    const platform::FileStatus writable = platform::withoutReadOnly(save.status);
    std::unique_lock<std::mutex> writing(folderWrites_);
    const platform::Replacement copied = set_->replaceFile(entry.copy, copyParts, writable);
    writing.unlock();
    try {
        // A copy the system could not confirm on disk may be gone after a
        // power loss: no save is replaced on the strength of it.
        if (copied.unconfirmed) throw *copied.unconfirmed;
        if (sha256Hex(set_->readFile(entry.copy, entry.size)) != entry.sha256) {
            throw platform::FileError(platform::FileOperation::Read, copyPath, 0,
                                      texts::Message(texts::MessageId::BackupCopyMismatch));
        }
        set_->setFileStatus(entry.copy, save.status);
    } catch (const platform::FileError&) {
        removeUnnamed(*set_, entry.copy);
        throw;
    }
    return CopyInSet(std::move(copyPath), std::move(entry));
}

std::string BackupSession::name(CopyInSet copy) {
    // From here the copy is this function's: it removes it where the
    // manifest cannot name it, as before.
    const ManifestEntry entry = std::move(copy.entry_);
    std::string copyPath = std::exchange(copy.path_, {});

    // The manifest names the copy before the save is replaced, so a run
    // stopped at any moment leaves a set whose manifest matches its files.
    manifest_.saves.push_back(entry);
    platform::Replacement recorded;
    try {
        recorded = writeManifest();
        if (setPath_.empty()) {
            // A first manifest the system could not confirm on disk: the set
            // never takes its name, and its copy and manifest go below.
            if (recorded.unconfirmed) throw *recorded.unconfirmed;
            // The set takes its name, with its manifest and first copy in it
            // (one whose every copy was withdrawn has it already).
            if (folder_ != named_) {
                root_->renameFolder(*set_, platform::fileNameOf(folder_),
                                    platform::fileNameOf(named_));
                folder_ = named_;
                copyPath = folder_ + platform::kSeparator + entry.copy;
            }
        }
    } catch (...) {
        // The manifest on disk is the one before: it does not name the copy.
        manifest_.saves.pop_back();
        // A set that never took its name holds nothing of use: its manifest
        // goes with the copy.
        if (setPath_.empty()) removeUnnamed(*set_, kManifestName);
        removeUnnamed(*set_, entry.copy);
        throw;
    }
    if (recorded.unconfirmed) {
        // The new manifest is in place but may not survive a power loss, so
        // the save is not replaced on it; the set then must not claim that
        // rewrite: the copy is taken back out. Should that fail, the set
        // names a copy of exactly the bytes the save keeps.
        setPath_ = folder_;
        try {
            withdraw(entry.file);
        } catch (const platform::FileError&) {
        }
        throw *recorded.unconfirmed;
    }
    // The save is replaced on the strength of this copy only while the set
    // is still where its name says, where a restore looks for it: moved away
    // or swapped for a link meanwhile, the copy is taken back out of the
    // held folder, as above.
    std::optional<platform::FileError> displaced;
    try {
        if (!root_->holds(*set_, platform::fileNameOf(folder_))) {
            displaced =
                platform::FileError(platform::FileOperation::Write, folder_, 0,
                                    texts::Message(texts::MessageId::FolderSwapped, {folder_}));
        }
    } catch (const platform::FileError& error) {
        displaced = error;
    }
    setPath_ = folder_;
    if (displaced) {
        try {
            withdraw(entry.file);
        } catch (const platform::FileError&) {
        }
        throw *displaced;
    }
    return copyPath;
}

platform::Replacement BackupSession::writeManifest() {
    const std::string text = ManifestToJson(manifest_);
    const std::span<const uint8_t> manifestParts[] = {
        {reinterpret_cast<const uint8_t*>(text.data()), text.size()}};
    platform::FileStatus manifestStatus;
    manifestStatus.times.creation = std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
    const std::lock_guard<std::mutex> writing(folderWrites_);
    return set_->replaceFile(kManifestName, manifestParts, manifestStatus);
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
    if (manifest_.saves.empty()) {
        // Nothing left to restore: the manifest goes first, so no manifest
        // ever names a missing copy, and the session's end removes the folder.
        try {
            set_->removeFile(kManifestName);
        } catch (const platform::FileError&) {
            putBack();
            throw;
        }
        setPath_.clear();
    } else {
        // A manifest put in place that the system could not confirm on disk
        // still no longer names the copy: the withdrawal is done.
        try {
            (void)writeManifest();
        } catch (const platform::FileError&) {
            putBack();
            throw;
        }
    }
    // The copy no manifest names: a read-only one is made writable first.
    try {
        const platform::FileStatus status = set_->fileStatus(entry.copy);
        if (status.attributes & platform::kAttrReadOnly)
            set_->setFileStatus(entry.copy, platform::withoutReadOnly(status));
    } catch (const platform::FileError&) {
    }
    removeUnnamed(*set_, entry.copy);
}

}  // namespace tw::backup

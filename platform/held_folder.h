// A folder held open while Tarnwell writes in it, so that what it writes
// lands in that very folder and nowhere else, even when its name is made to
// lead elsewhere meanwhile (the folder renamed away and a link or junction
// put in its place).
//
// POSIX: a descriptor of the folder itself (O_DIRECTORY | O_NOFOLLOW), and
// every call on a file inside is made relative to it (openat, renameat,
// unlinkat, fstatat, fchmod, futimens; the folder flush is an fsync of it).
// Windows: a handle of the folder opened without delete sharing, so that
// nobody can rename or remove the folder while it is held, and a reparse
// point refused; the files inside go by path, which leads into the held
// folder as long as it cannot be replaced.
//
// The file calls read nothing that changes but the folder's path, which a
// rename of the held folder changes under a lock of its own: one thread may
// write files in the folder while another writes others and renames it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"

namespace tw::platform {

class HeldFolder {
  public:
    // Holds the folder at `path` itself. Throws FileError (operation "open
    // folder"): with the FolderIsLink text when `path` is a link or junction,
    // with the system's reason when it is no folder or cannot be opened.
    explicit HeldFolder(std::string path);
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // The folder's path as it was opened or renamed to, and the path of the
    // file `name` inside it, as errors and reports show them.
    std::string path() const;
    std::string pathOf(const std::string& name) const;

    // Makes the folder `name` directly inside this one and holds it; nullptr
    // when something of that name is there already. As createDirectory, POSIX
    // flushes this folder so that the new one survives a power loss, and
    // takes it away again when that fails. Throws FileError.
    std::unique_ptr<HeldFolder> makeFolder(const std::string& name) const;

    // True when the entry `name` of this folder is `folder` itself (not a
    // link to it, nor another folder put in its place). Throws FileError when
    // the entry cannot be looked at for another reason than its absence.
    bool holds(const HeldFolder& folder, const std::string& name) const;

    // Renames `folder`, held under the name `from` in this folder (and made
    // by makeFolder: on Windows it is renamed through its own handle), to
    // `to` in this folder, never over anything of that name; it stays held, under
    // its new path. Throws FileError (operation "create folder", the new
    // path): when the rename fails, and with the FolderSwapped text when
    // `from` is not `folder` before the rename or `to` is not after it.
    void renameFolder(HeldFolder& folder, const std::string& from, const std::string& to) const;

    // As replaceFileAtomically (without a last look) for the file `name`
    // inside: the temporary file is made beside it in this folder. On POSIX
    // the folder is not swept of abandoned temporary files first (the
    // sweeps at each command's start do that), so that a temporary file
    // another thread has just made, before it is locked, is never taken for
    // abandoned.
    Replacement replaceFile(const std::string& name,
                            std::span<const std::span<const uint8_t>> parts,
                            const FileStatus& status) const;
    // As readWholeFile with Links::Refuse for the file `name` inside.
    std::vector<uint8_t> readFile(const std::string& name, uint64_t largest) const;
    // As fileStatus, of `name` itself, never through a link.
    FileStatus fileStatus(const std::string& name) const;
    // As setFileStatus for `name`; a link or a file with more than one name
    // is refused (FileIsLink, FileHasOtherNames): nothing elsewhere changes.
    void setFileStatus(const std::string& name, const FileStatus& status) const;
    // Removes the file `name` inside (a link by its own name).
    void removeFile(const std::string& name) const;

  private:
    struct System;
    HeldFolder(std::string path, std::unique_ptr<System> system);
    mutable std::mutex pathLock_;
    std::string path_;
    std::unique_ptr<System> system_;
};

}  // namespace tw::platform

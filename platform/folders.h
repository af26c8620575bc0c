// Folders: making and removing them, and listing the entries a wildcard
// pattern matches.
#pragma once

#include <string>
#include <vector>

namespace tw::platform {

// Creates a folder. False when something of that name exists already (the
// folder is then not made by this call); throws FileError on other failures.
// POSIX then flushes the parent folder, so the new folder survives a power
// loss together with what is written into it; when that fails, the new
// folder is removed again and FileError thrown.
bool createDirectory(const std::string& path);

// True when `path` itself is a link (POSIX: a symbolic link; Windows: any
// reparse point, a symbolic link or a junction), whatever it points at.
// False when it is none or does not exist.
bool isLink(const std::string& path);

// Removes an empty folder. Throws FileError.
void removeFolder(const std::string& path);

// One entry of a directory search.
struct DirectoryEntry {
    std::string name;      // file name only
    std::string fullPath;  // folder of the pattern, a separator, the name
    bool isDirectory = false;
    bool isLink = false;  // a link or junction (isDirectory tells what it points at)
};

// Lists the entries matching a wildcard pattern "<folder><sep><wildcard>", in
// the order the file system returns them (no sorting). Matching ignores case,
// as Windows does. Returns an empty list when nothing matches or the folder
// does not exist. Throws FileError (operation "open folder", the folder's
// path) when the folder is there but cannot be listed, or its listing fails
// part-way: a caller never takes a folder it could not read for an empty one.
std::vector<DirectoryEntry> findFiles(const std::string& pattern);

}  // namespace tw::platform

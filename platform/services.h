// What the program asks of the system at start-up: where it runs from, the
// temporary and Documents folders, a unique or hidden file there, its own
// embedded resources and the user's language.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include "texts/message.h"

namespace tw::platform {

// Folder of the running executable, ending in the separator.
std::string executableDirectory();

// The user's temporary folder, ending in the separator.
std::string temporaryDirectory();

// Creates a new, empty file with a unique name in `folder`, starting with
// the first three characters of `prefix` and ending in a three-letter
// extension (".tmp"), readable and writable by the owner only. Returns its
// full path. Throws FileError.
std::string createUniqueFile(const std::string& folder, const std::string& prefix);

// `count` bytes from the system's random generator (Windows: RtlGenRandom;
// POSIX: getrandom), as lowercase hexadecimal digits: names nobody can
// guess. Throws FileError where the system gives none.
std::string randomHexDigits(std::size_t count);

// Creates a new hidden file at `path` that the current user alone can read
// and write, writes `bytes` to it and reads them back through the same
// handle: what is returned is what the file held, and nobody could put
// another file under the name between the write and the read. The file is
// created exclusively and never through a link (Windows: CREATE_NEW with
// FILE_FLAG_OPEN_REPARSE_POINT and a DACL for the current user only; POSIX:
// O_EXCL | O_NOFOLLOW, mode 0600). Nothing, with nothing written, when the
// name is taken already by anything (a file, a folder, a link); the caller
// chooses another. Throws FileError on any other failure.
std::optional<std::vector<uint8_t>> createPrivateHiddenFile(const std::string& path,
                                                            std::span<const uint8_t> bytes);

// The bytes of the executable's own resource of `type` and `id` (Windows:
// FindResource; Linux: a table the build generates). Empty when missing.
std::optional<std::span<const uint8_t>> findResource(const std::string& type, int id);

// The user's Documents folder, without a trailing separator; empty when it
// cannot be resolved.
std::string documentsDirectory();

// The language the user reads: Chinese when the user's interface language is
// Chinese (Windows: GetUserDefaultUILanguage; POSIX: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty begins with "zh"), English
// otherwise.
texts::Language userLanguage();

}  // namespace tw::platform

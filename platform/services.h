// What the program asks of the system at start-up: where it runs from, the
// temporary and Documents folders, a unique or hidden file there, its own
// embedded resources and the user's language.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

// Creates (or replaces) a hidden file at `path` holding `bytes`, written in
// one write. Throws FileError.
void writeHiddenFile(const std::string& path, std::span<const uint8_t> bytes);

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

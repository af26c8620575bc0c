// The package that travels inside the executable as resource "DATA" 131.
#pragma once

#include <string>

namespace tw::startup {

inline constexpr const char* kPackageResourceType = "DATA";
inline constexpr int kPackageResourceId = 131;

// Writes the embedded package to a new hidden file at `path`, replacing any
// file of that name. False, with nothing written, when the executable carries
// no package. Throws platform::FileError when the file cannot be written.
bool writePackageResource(const std::string& path);

}  // namespace tw::startup

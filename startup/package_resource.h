// The package that travels inside the executable as resource "DATA" 131.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw::startup {

inline constexpr const char* kPackageResourceType = "DATA";
inline constexpr int kPackageResourceId = 131;

struct WrittenPackage {
    enum class Outcome {
        kWritten,     // `image` holds what the new file holds
        kNameTaken,   // something stands under the name already: nothing written
        kNoResource,  // the executable carries no package: nothing written
    };
    Outcome outcome = Outcome::kNoResource;
    // The package as read back from its new file, through the handle that
    // wrote it.
    std::vector<std::uint8_t> image;
};

// Writes the embedded package to a new hidden file at `path`, for the
// current user alone, never over an existing file or through a link, and
// reads it back. Throws platform::FileError when the file cannot be written.
WrittenPackage writePackageResource(const std::string& path);

}  // namespace tw::startup

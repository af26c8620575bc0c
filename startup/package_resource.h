// The package the start-up unpacks: by default the one that travels inside
// the executable as resource "DATA" 131.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tw::startup {

inline constexpr const char* kPackageResourceType = "DATA";
inline constexpr int kPackageResourceId = 131;

// A package's bytes; nothing when there is no package.
using PackageBytes = std::optional<std::span<const std::uint8_t>>;
// Where the start-up takes its package from. The programs bind it to
// embeddedPackage; a test binds it to a package of its own.
using PackageSource = std::function<PackageBytes()>;

// The package embedded in the executable; nothing when it carries none.
PackageBytes embeddedPackage();

struct WrittenPackage {
    enum class Outcome {
        kWritten,    // `image` holds what the new file holds
        kNameTaken,  // something stands under the name already: nothing written
    };
    Outcome outcome = Outcome::kNameTaken;
    // The package as read back from its new file, through the handle that
    // wrote it.
    std::vector<std::uint8_t> image;
};

// Writes `package` to a new hidden file at `path`, for the current user
// alone, never over an existing file or through a link, and reads it back.
// Throws platform::FileError when the file cannot be written.
WrittenPackage writePackage(const std::string& path, std::span<const std::uint8_t> package);

}  // namespace tw::startup

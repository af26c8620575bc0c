/*
 * Copies the embedded package to a new file and returns the bytes read back from it.
 */
#include "startup/package_resource.h"

#include "platform/platform.h"

namespace tw::startup {

WrittenPackage writePackageResource(const std::string& path) {
    WrittenPackage written;
    const auto bytes = platform::findResource(kPackageResourceType, kPackageResourceId);
    // The outcome still holds its default, kNoResource.
    if (!bytes) return written;
    std::optional<std::vector<std::uint8_t>> image =
        platform::createPrivateHiddenFile(path, *bytes);
    // An empty result means the name is taken; the start-up then retries under another.
    if (!image) {
        written.outcome = WrittenPackage::Outcome::kNameTaken;
        return written;
    }
    written.outcome = WrittenPackage::Outcome::kWritten;
    written.image = std::move(*image);
    return written;
}

}  // namespace tw::startup

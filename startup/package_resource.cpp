/*
 * Fetches the embedded package and writes a package out, returning the bytes read back.
 */
#include "startup/package_resource.h"

#include "platform/platform.h"

namespace tw::startup {

PackageBytes embeddedPackage() {
    return platform::findResource(kPackageResourceType, kPackageResourceId);
}

WrittenPackage writePackage(const std::string& path, std::span<const std::uint8_t> package) {
    WrittenPackage written;
    std::optional<std::vector<std::uint8_t>> image =
        platform::createPrivateHiddenFile(path, package);
    // No image means a taken name: `written` still has its default kNameTaken, with `image` empty.
    if (!image) return written;
    written.outcome = WrittenPackage::Outcome::kWritten;
    written.image = std::move(*image);
    return written;
}

}  // namespace tw::startup

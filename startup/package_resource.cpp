#include "startup/package_resource.h"

#include "platform/platform.h"

namespace tw::startup {

bool writePackageResource(const std::string& path) {
    const auto bytes = platform::findResource(kPackageResourceType, kPackageResourceId);
    if (!bytes) return false;
    platform::writeHiddenFile(path, *bytes);
    return true;
}

}  // namespace tw::startup

// The resources an executable carries on POSIX systems. The build generates,
// per executable, a source file holding the resource bytes and the table
// below (see cmake/EmbedResources.cmake); an executable built without one has
// an empty table, so every lookup finds nothing.
#pragma once

#include <cstddef>
#include <span>

namespace tw::platform {

// One resource: found by its type name and its number, like a Windows
// resource of that type and number.
struct EmbeddedResource {
    const char* type;
    int id;
    const unsigned char* bytes;
    std::size_t size;
};

// The executable's resource table. The generated source defines it; the
// platform layer carries a weak, empty default for executables without one.
std::span<const EmbeddedResource> embeddedResources();

}  // namespace tw::platform

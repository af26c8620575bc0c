// Dynamic libraries (the codec): loading one by its full path and looking up
// an export by its decorated Windows name.
#pragma once

#include <memory>
#include <string>

namespace tw::platform {

// A loaded dynamic library; unloaded when destroyed.
class Library {
  public:
    virtual ~Library() = default;
    // Address of an export, looked up by its decorated Windows name
    // ("_LW_Free@4"). On POSIX the decoration is dropped ("LW_Free"), since
    // ELF names cannot carry '@'. Null when the library has no such export.
    virtual void* symbol(const std::string& decoratedName) const = 0;
};

// Loads the library at a full path. Throws FileError (operation "load
// library") when it cannot be loaded.
std::unique_ptr<Library> loadLibrary(const std::string& path);

// The plain symbol name a decorated Windows export name maps to on POSIX:
// "_X@N" -> "X"; other names are returned unchanged.
std::string undecoratedSymbolName(const std::string& decoratedName);

}  // namespace tw::platform

// Dynamic libraries (the codec): where the system may look for libraries,
// loading one by its full path and looking up an export by its decorated
// Windows name.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tw::platform {

// How a library's file name ends on this system.
#if defined(_WIN32)
inline constexpr const char* kLibraryEnding = ".dll";
#else
inline constexpr const char* kLibraryEnding = ".so";
#endif

// A loaded dynamic library; unloaded when destroyed.
class Library {
  public:
    virtual ~Library() = default;
    // Address of an export, looked up by its decorated Windows name
    // ("_LW_Free@4"). On POSIX the decoration is dropped ("LW_Free"), since
    // ELF names cannot carry '@'. Null when the library has no such export.
    virtual void* symbol(const std::string& decoratedName) const = 0;
};

// The first thing every entry point does (window, command line, codec
// worker): from here on, a library asked for by a bare name, by this program
// or by a system library it calls, comes from the system folder only, never
// from the program's own folder, the current folder or PATH, where anyone
// who can put a file may have left one with a system library's name.
// Windows: SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) where the
// system has it, and SetDllDirectoryW(L"") always. POSIX: nothing to do (the
// dynamic loader never searches the current or the program's folder unless
// told to).
void limitLibrarySearch();

// Loads the library at a full path; its own dependencies come from its
// folder or the system folder only (Windows: LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
// and LOAD_LIBRARY_SEARCH_SYSTEM32, or the altered search path where the
// system knows no such flags). A path that is not absolute is refused
// unloaded. Throws FileError (operation "load library") when it cannot be
// loaded.
std::unique_ptr<Library> loadLibrary(const std::string& path);

// True when `path` names a file from the root: "/x" on POSIX; "C:\x" or
// "\\server\share\x" on Windows (not "C:x", not "\x").
bool isAbsolutePath(const std::string& path);

// `path` from the root: a relative path is taken from the current folder
// (Windows: GetFullPathNameW, which also folds "." and ".."; POSIX: the
// current folder and a separator in front). Links are not resolved. `path`
// itself when the system cannot tell.
std::string absolutePath(const std::string& path);

// The absolute path (as absolutePath) of an existing file, not a folder;
// nothing when there is no such file. For a library named on the command
// line, before anything loads it.
std::optional<std::string> absoluteFilePath(const std::string& path);

// The plain symbol name a decorated Windows export name maps to on POSIX:
// "_X@N" -> "X"; other names are returned unchanged.
std::string undecoratedSymbolName(const std::string& decoratedName);

}  // namespace tw::platform

// Dynamic libraries and the executable's own location on POSIX systems.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/platform.h"
#include "platform/process.h"

namespace tw::platform {

namespace {

class PosixLibrary final : public Library {
  public:
    explicit PosixLibrary(void* handle) : handle_(handle) {}
    PosixLibrary(const PosixLibrary&) = delete;
    PosixLibrary& operator=(const PosixLibrary&) = delete;
    ~PosixLibrary() override { ::dlclose(handle_); }

    void* symbol(const std::string& decoratedName) const override {
        return ::dlsym(handle_, undecoratedSymbolName(decoratedName).c_str());
    }

  private:
    void* handle_;
};

}  // namespace

void limitLibrarySearch() {
    // The dynamic loader searches neither the current folder nor the
    // program's own unless the program or the environment says so; a
    // program that runs with raised privileges ignores the environment.
}

bool isAbsolutePath(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string absolutePath(const std::string& path) {
    if (isAbsolutePath(path)) return path;
    char current[PATH_MAX];
    if (::getcwd(current, sizeof current) == nullptr) return path;
    std::string full = current;
    if (full.empty() || full.back() != '/') full += '/';
    return full + path;
}

std::optional<std::string> absoluteFilePath(const std::string& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return absolutePath(path);
}

std::unique_ptr<Library> loadLibrary(const std::string& path) {
    // A name without a '/' would be looked for along the loader's search path.
    if (!isAbsolutePath(path)) {
        throw FileError(FileOperation::LoadDynamicLibrary, path, EINVAL,
                        texts::Message(texts::MessageId::LibraryPathNotAbsolute));
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        throw FileError(FileOperation::LoadDynamicLibrary, path, 0,
                        why ? why : "the library could not be loaded");
    }
    return std::make_unique<PosixLibrary>(handle);
}

std::string executableDirectory() {
    const std::string path = executablePath();
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace tw::platform

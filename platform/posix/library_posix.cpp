// Dynamic libraries and the executable's own location on POSIX systems.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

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

std::unique_ptr<Library> loadLibrary(const std::string& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        throw FileError("load library", path, 0, why ? why : "the library could not be loaded");
    }
    return std::make_unique<PosixLibrary>(handle);
}

std::string executableDirectory() {
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) {
        throw FileError("locate", "/proc/self/exe", n < 0 ? errno : ENAMETOOLONG);
    }
    buffer.resize(static_cast<std::size_t>(n));
    const auto slash = buffer.rfind('/');
    return buffer.substr(0, slash + 1);
}

}  // namespace tw::platform

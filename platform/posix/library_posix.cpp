// Dynamic libraries and the executable's own location on POSIX systems.
#include <dlfcn.h>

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

std::unique_ptr<Library> loadLibrary(const std::string& path) {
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

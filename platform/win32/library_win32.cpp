// Dynamic libraries for Windows. A 32-bit __stdcall export carries its
// decoration ("_LW_Free@4") in the export table, so names are looked up as
// given.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace tw::platform {

namespace {

class WindowsLibrary final : public Library {
  public:
    explicit WindowsLibrary(HMODULE module) : module_(module) {}
    WindowsLibrary(const WindowsLibrary&) = delete;
    WindowsLibrary& operator=(const WindowsLibrary&) = delete;
    ~WindowsLibrary() override { FreeLibrary(module_); }

    void* symbol(const std::string& decoratedName) const override {
        return reinterpret_cast<void*>(GetProcAddress(module_, decoratedName.c_str()));
    }

  private:
    HMODULE module_;
};

}  // namespace

std::unique_ptr<Library> loadLibrary(const std::string& path) {
    HMODULE module = LoadLibraryW(widen(path).c_str());
    if (module == nullptr) {
        throw FileError(FileOperation::LoadDynamicLibrary, path, static_cast<int>(GetLastError()));
    }
    return std::make_unique<WindowsLibrary>(module);
}

}  // namespace tw::platform

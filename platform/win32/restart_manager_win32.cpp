// Which programs hold a file open, from the Restart Manager. rstrtmgr.dll is
// loaded when first needed, by its full path in the system folder, so the program
// imports no DLL beyond the system's core ones and still runs where the
// Restart Manager is missing (it then names nobody).
#include <windows.h>
// After windows.h, which it needs.
#include <restartmanager.h>

#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/safeguards.h"
#include "platform/win32/wide.h"

namespace tw::platform {

namespace {

using StartSession = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR[]);
using EndSession = DWORD(WINAPI*)(DWORD);
using RegisterResources = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR[], UINT, RM_UNIQUE_PROCESS[], UINT,
                                         LPCWSTR[]);
using GetList = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO[], LPDWORD);

struct RestartManager {
    StartSession start = nullptr;
    EndSession end = nullptr;
    RegisterResources add = nullptr;
    GetList list = nullptr;
    bool usable() const { return start && end && add && list; }
};

const RestartManager& restartManager() {
    static RestartManager functions;
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        // From the system folder only; kept loaded for the life of the process.
        wchar_t system[MAX_PATH] = {};
        const UINT length = GetSystemDirectoryW(system, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return;
        const HMODULE module =
            LoadLibraryW((std::wstring(system, length) + L"\\rstrtmgr.dll").c_str());
        if (module == nullptr) return;
        auto find = [module](const char* name) {
            return reinterpret_cast<void*>(GetProcAddress(module, name));
        };
        functions.start = reinterpret_cast<StartSession>(find("RmStartSession"));
        functions.end = reinterpret_cast<EndSession>(find("RmEndSession"));
        functions.add = reinterpret_cast<RegisterResources>(find("RmRegisterResources"));
        functions.list = reinterpret_cast<GetList>(find("RmGetList"));
    });
    return functions;
}

class RestartManagerHolders final : public FileHolderLister {
  public:
    std::vector<FileHolder> holdersOf(const std::string& path) const override {
        std::vector<FileHolder> holders;
        const RestartManager& rm = restartManager();
        if (!rm.usable()) return holders;
        DWORD session = 0;
        WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
        if (rm.start(&session, 0, key) != ERROR_SUCCESS) return holders;
        const std::wstring file = widen(path);
        LPCWSTR files[] = {file.c_str()};
        if (rm.add(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
            // The list may grow between the two calls; ask again a few times.
            std::vector<RM_PROCESS_INFO> found(4);
            for (int attempt = 0; attempt < 4; ++attempt) {
                UINT needed = 0;
                UINT count = static_cast<UINT>(found.size());
                DWORD reasons = 0;
                const DWORD status = rm.list(session, &needed, &count, found.data(), &reasons);
                if (status == ERROR_MORE_DATA) {
                    found.resize(needed + 2);
                    continue;
                }
                if (status == ERROR_SUCCESS) {
                    for (UINT i = 0; i < count; ++i) {
                        holders.push_back(
                            {narrow(found[i].strAppName), found[i].Process.dwProcessId});
                    }
                }
                break;
            }
        }
        rm.end(session);
        return holders;
    }
};

}  // namespace

const FileHolderLister& systemFileHolders() {
    static const RestartManagerHolders holders;
    return holders;
}

}  // namespace tw::platform

#include "platform/win32/ui/application.h"

#include <new>

#include "platform/win32/ui/dialog.h"
#include "platform/win32/ui/framework_texts.h"
#include "platform/win32/ui/link_control.h"
#include "platform/win32/wide.h"

namespace tw::platform::ui {

Application* Application::current_ = nullptr;

Application::Application() { current_ = this; }

Application::~Application() {
    if (current_ == this) current_ = nullptr;
}

int Application::run(HINSTANCE instance) {
    instance_ = instance;
    registerLinkControlClass(instance);
    InitInstance();
    // The program has no message loop of its own: once the start step
    // returns, the application ends.
    return 0;
}

HWND Application::mainWindow() const { return mainDialog_ ? mainDialog_->hwnd() : nullptr; }

const std::wstring& Application::displayName() {
    if (displayName_.empty()) {
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n =
                GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
            if (n == 0) break;
            if (n < path.size()) {
                path.resize(n);
                break;
            }
            path.resize(path.size() * 2);
        }
        const auto slash = path.find_last_of(L"\\/");
        std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
        const auto dot = name.rfind(L'.');
        if (dot != std::wstring::npos && dot != 0) name.resize(dot);
        displayName_ = name;
    }
    return displayName_;
}

HWND messageBoxOwner() {
    HWND window = GetActiveWindow();
    if (!window) {
        if (Application* app = Application::current()) window = app->mainWindow();
    }
    if (!window) return nullptr;
    // The top-level window, then the popup the user last worked in.
    HWND top = GetAncestor(window, GA_ROOT);
    if (top) window = GetLastActivePopup(top);
    if (!IsWindowVisible(window) || !IsWindowEnabled(window)) return nullptr;
    return window;
}

int Application::messageBox(std::wstring_view text, UINT type) {
    if ((type & MB_ICONMASK) == 0) {
        switch (type & MB_TYPEMASK) {
            case MB_OK:
            case MB_OKCANCEL:
                type |= MB_ICONEXCLAMATION;
                break;
            case MB_YESNO:
            case MB_YESNOCANCEL:
                type |= MB_ICONQUESTION;
                break;
            default:
                break;
        }
    }
    const std::wstring body(text);
    return MessageBoxW(messageBoxOwner(), body.c_str(), displayName().c_str(), type);
}

void Application::ProcessWndProcException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        messageBox(kOutOfMemoryText, MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
    } catch (const std::exception& e) {
        std::wstring text = widen(e.what());
        if (text.empty()) text = kInternalErrorText;
        messageBox(text, MB_ICONSTOP);
    } catch (...) {
        messageBox(kInternalErrorText, MB_ICONSTOP);
    }
}

}  // namespace tw::platform::ui

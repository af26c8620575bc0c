#include "platform/win32/ui/dialog.h"

#include <vector>

#include "platform/win32/ui/application.h"
#include "platform/win32/ui/dialog_init_data.h"

namespace tw::platform::ui {

namespace {

// Dialog initialisation data is stored as resource type 240.
constexpr WORD kDialogInitResourceType = 240;

// Messages whose result a dialog procedure returns directly instead of
// through DWLP_MSGRESULT.
bool returnsResultDirectly(UINT message) {
    switch (message) {
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
        case WM_INITDIALOG:
            return true;
        default:
            return false;
    }
}

}  // namespace

UINT preTranslateRequestMessage() {
    static const UINT message = RegisterWindowMessageW(L"Tarnwell.PreTranslateMessage");
    return message;
}

Dialog::Dialog(UINT templateId, HWND parent) : templateId_(templateId), parent_(parent) {}

Dialog::~Dialog() {
    if (hwnd_) {
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
}

INT_PTR Dialog::DoModal() {
    Application* app = Application::current();
    const HINSTANCE instance = app ? app->instance() : GetModuleHandleW(nullptr);

    owner_ = parent_;
    if (!owner_ && app && app->mainWindow()) owner_ = GetAncestor(app->mainWindow(), GA_ROOT);
    const bool disableOwner = owner_ && IsWindowEnabled(owner_);

    ended_ = false;
    result_ = -1;
    if (disableOwner) EnableWindow(owner_, FALSE);
    const HWND created = CreateDialogParamW(instance, MAKEINTRESOURCEW(templateId_), owner_,
                                            &Dialog::dialogProc, reinterpret_cast<LPARAM>(this));
    if (created && !ended_) {
        if (!IsWindowVisible(created)) ShowWindow(created, SW_SHOWNORMAL);
        MSG msg;
        while (!ended_) {
            const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            if (got == -1) break;
            if (got == 0) {
                // WM_QUIT belongs to an outer loop; leave it there.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            if (!preTranslate(msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    // Enable the owner before the dialog goes, and give it the activation:
    // were the dialog hidden first, the system would activate some other
    // program's window, since the owner was still disabled.
    if (disableOwner) EnableWindow(owner_, TRUE);
    if (hwnd_) {
        if (owner_) {
            const HWND active = GetActiveWindow();
            if (!active || active == hwnd_ || IsChild(hwnd_, active)) SetActiveWindow(owner_);
        }
        DestroyWindow(hwnd_);
    }
    return result_;
}

void Dialog::EndDialog(INT_PTR result) {
    result_ = result;
    ended_ = true;
    if (hwnd_) PostMessageW(hwnd_, WM_NULL, 0, 0);  // wakes the modal loop
}

std::wstring Dialog::itemText(int id) const {
    const HWND control = item(id);
    if (!control) return std::wstring();
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(control, text.data(), length + 1);
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text;
}

void Dialog::setItemText(int id, std::wstring_view text) {
    const std::wstring copy(text);
    SetDlgItemTextW(hwnd_, id, copy.c_str());
}

void Dialog::enableItem(int id, bool enable) {
    if (const HWND control = item(id)) EnableWindow(control, enable ? TRUE : FALSE);
}

BOOL Dialog::OnInitDialog() {
    applyDialogInitData();
    return TRUE;
}

BOOL Dialog::PreTranslateMessage(MSG& msg) { return IsDialogMessageW(hwnd_, &msg); }

bool Dialog::preTranslate(MSG& msg) {
    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST && hwnd_) {
        // The control first, then its containers up to the dialog.
        for (HWND window = msg.hwnd; window && window != hwnd_; window = GetParent(window)) {
            if (!IsChild(hwnd_, window)) break;
            if (SendMessageW(window, preTranslateRequestMessage(), 0,
                             reinterpret_cast<LPARAM>(&msg)))
                return true;
        }
    }
    return PreTranslateMessage(msg) != FALSE;
}

void Dialog::applyDialogInitData() {
    Application* app = Application::current();
    const HINSTANCE instance = app ? app->instance() : GetModuleHandleW(nullptr);
    const HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(templateId_),
                                      MAKEINTRESOURCEW(kDialogInitResourceType));
    if (!found) return;
    const HGLOBAL loaded = LoadResource(instance, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(instance, found);
    if (!data || size == 0) return;
    const auto entries = parseDialogInitData(
        std::span(static_cast<const uint8_t*>(data), static_cast<std::size_t>(size)));
    if (!entries) return;
    for (const DialogInitEntry& entry : *entries) {
        const HWND control = item(entry.controlId);
        if (!control) continue;
        SendMessageW(control, entry.message, static_cast<WPARAM>(entry.data.size()),
                     reinterpret_cast<LPARAM>(entry.data.data()));
    }
}

void Dialog::centre() {
    RECT window{};
    GetWindowRect(hwnd_, &window);
    RECT area{};
    if (owner_ && IsWindowVisible(owner_) && !IsIconic(owner_)) {
        GetWindowRect(owner_, &area);
    } else {
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &info);
        area = info.rcWork;
    }
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    int x = area.left + (area.right - area.left - width) / 2;
    int y = area.top + (area.bottom - area.top - height) / 2;
    // Keep the caption on the screen.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST), &monitor);
    if (x + width > monitor.rcWork.right) x = monitor.rcWork.right - width;
    if (y + height > monitor.rcWork.bottom) y = monitor.rcWork.bottom - height;
    if (x < monitor.rcWork.left) x = monitor.rcWork.left;
    if (y < monitor.rcWork.top) y = monitor.rcWork.top;
    SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK Dialog::dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Dialog* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<Dialog*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->hwnd_ = hwnd;
    } else {
        self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!self) return FALSE;
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        return FALSE;
    }
    return self->handleMessage(message, wParam, lParam);
}

INT_PTR Dialog::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    for (const MessageMapEntry& entry : GetMessageMap()) {
        if (entry.message != message) continue;
        if (message == WM_COMMAND &&
            (LOWORD(wParam) != entry.controlId || HIWORD(wParam) != entry.notification))
            continue;
        passToDefault_ = false;
        LRESULT result = 0;
        guardedCall([&] { result = entry.handler(*this, wParam, lParam); });
        if (passToDefault_) {
            passToDefault_ = false;
            return FALSE;
        }
        if (returnsResultDirectly(message)) return static_cast<INT_PTR>(result);
        if (hwnd_) SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
        return TRUE;
    }

    switch (message) {
        case WM_INITDIALOG: {
            BOOL focusDefault = TRUE;
            guardedCall([&] {
                centre();
                focusDefault = OnInitDialog();
            });
            return focusDefault;
        }
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED || lParam == 0) {
                if (LOWORD(wParam) == IDOK) {
                    guardedCall([&] { OnOK(); });
                    return TRUE;
                }
                if (LOWORD(wParam) == IDCANCEL) {
                    guardedCall([&] { OnCancel(); });
                    return TRUE;
                }
            }
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace tw::platform::ui

#include "platform/win32/ui/link_control.h"

#include <shellapi.h>
#include <windowsx.h>

#include <new>
#include <string>

#include "platform/win32/system_library.h"
#include "platform/win32/ui/application.h"
#include "platform/win32/ui/dialog.h"
#include "platform/win32/ui/dialog_init_data.h"
#include "platform/win32/ui/link_settings.h"
#include "platform/win32/wide.h"

namespace tw::platform::ui {

namespace {

// Hover and visited colours; the normal colour is the system's link colour.
constexpr COLORREF kHoverColour = RGB(0xE0, 0x40, 0x00);
constexpr COLORREF kVisitedColour = RGB(0x80, 0x00, 0x80);
// Used instead of the system's link colour when a theme makes that colour
// nearly invisible on the dialog background (Wine's default theme does).
constexpr COLORREF kFallbackLinkColour = RGB(0x00, 0x66, 0xCC);

int luminance(COLORREF colour) {
    return (GetRValue(colour) * 299 + GetGValue(colour) * 587 + GetBValue(colour) * 114) / 1000;
}

COLORREF linkColour() {
    const COLORREF system = GetSysColor(COLOR_HOTLIGHT);
    const int contrast = luminance(system) - luminance(GetSysColor(COLOR_BTNFACE));
    return (contrast > -64 && contrast < 64) ? kFallbackLinkColour : system;
}

struct LinkState {
    LinkSettings settings;
    HFONT font = nullptr;            // the dialog's font, not owned
    HFONT underlinedFont = nullptr;  // owned
    bool hover = false;
    bool pressed = false;
    bool visited = false;
};

LinkState* stateOf(HWND hwnd) { return reinterpret_cast<LinkState*>(GetWindowLongPtrW(hwnd, 0)); }

std::wstring windowText(HWND hwnd) {
    const int length = GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text;
}

void setFont(LinkState& state, HFONT font) {
    state.font = font;
    if (state.underlinedFont) DeleteObject(state.underlinedFont);
    state.underlinedFont = nullptr;
    LOGFONTW description{};
    HGDIOBJ source = font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT);
    if (GetObjectW(source, sizeof(description), &description) == sizeof(description)) {
        description.lfUnderline = TRUE;
        state.underlinedFont = CreateFontIndirectW(&description);
    }
}

void open(HWND hwnd, LinkState& state) {
    const std::string address = linkTarget(state.settings, narrow(windowText(hwnd)));
    // The shell runs what a file: address or a path names: https only.
    if (!isOpenableLink(address)) {
        MessageBeep(MB_ICONWARNING);
        return;
    }
    const std::wstring target = widen(address);
    const HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    static const auto shellExecute =
        systemFunction<decltype(&ShellExecuteW)>(L"shell32.dll", "ShellExecuteW");
    if (shellExecute)
        shellExecute(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    SetCursor(previous);
    state.visited = true;
    InvalidateRect(hwnd, nullptr, TRUE);
}

void paint(HWND hwnd, LinkState& state) {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);

    // The parent's background, as a static control would get it.
    HBRUSH background = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(hwnd), WM_CTLCOLORSTATIC,
                                                              reinterpret_cast<WPARAM>(dc),
                                                              reinterpret_cast<LPARAM>(hwnd)));
    if (!background) background = GetSysColorBrush(COLOR_BTNFACE);
    FillRect(dc, &client, background);

    COLORREF colour = linkColour();
    if (state.visited) colour = kVisitedColour;
    if (state.hover) colour = kHoverColour;
    if (!IsWindowEnabled(hwnd)) colour = GetSysColor(COLOR_GRAYTEXT);
    SetTextColor(dc, colour);
    SetBkMode(dc, TRANSPARENT);
    const HGDIOBJ oldFont = SelectObject(
        dc, state.underlinedFont ? state.underlinedFont : GetStockObject(DEFAULT_GUI_FONT));
    const std::wstring text = windowText(hwnd);
    RECT textRect = client;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
              DT_SINGLELINE | DT_LEFT | DT_VCENTER | DT_NOPREFIX | DT_CALCRECT);
    const int textHeight = textRect.bottom - textRect.top;
    textRect.top = client.top + (client.bottom - client.top - textHeight) / 2;
    textRect.bottom = textRect.top + textHeight;
    if (textRect.right > client.right) textRect.right = client.right;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
              DT_SINGLELINE | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (GetFocus() == hwnd) {
        RECT focus = textRect;
        InflateRect(&focus, 1, 1);
        DrawFocusRect(dc, &focus);
    }
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
}

LRESULT handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LinkState& state) {
    if (message == preTranslateRequestMessage()) {
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
            open(hwnd, state);
            return TRUE;
        }
        return FALSE;
    }
    switch (message) {
        case kControlInitMessage: {
            const auto* data = reinterpret_cast<const char*>(lParam);
            if (data)
                state.settings =
                    parseLinkSettings(std::string_view(data, static_cast<std::size_t>(wParam)));
            return TRUE;
        }
        case WM_SETFONT:
            setFont(state, reinterpret_cast<HFONT>(wParam));
            if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(state.font);
        case WM_PAINT:
            paint(hwnd, state);
            return 0;
        case WM_ERASEBKGND:
            return TRUE;  // WM_PAINT fills the whole control
        case WM_SETTEXT:
        case WM_ENABLE: {
            const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return result;
        }
        case WM_SETCURSOR:
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_MOUSEMOVE:
            if (!state.hover) {
                state.hover = true;
                TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd, 0};
                TrackMouseEvent(&track);
                InvalidateRect(hwnd, nullptr, TRUE);
            }
            return 0;
        case WM_MOUSELEAVE:
            state.hover = false;
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_LBUTTONDOWN:
            SetFocus(hwnd);
            SetCapture(hwnd);
            state.pressed = true;
            return 0;
        case WM_LBUTTONUP: {
            const bool wasPressed = state.pressed;
            state.pressed = false;
            if (GetCapture() == hwnd) ReleaseCapture();
            RECT client;
            GetClientRect(hwnd, &client);
            const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (wasPressed && PtInRect(&client, at)) open(hwnd, state);
            return 0;
        }
        case WM_CAPTURECHANGED:
            state.pressed = false;
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

LRESULT CALLBACK linkProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* state = new (std::nothrow) LinkState;
        if (!state) return FALSE;
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(state));
        setFont(*state, nullptr);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    LinkState* state = stateOf(hwnd);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, 0, 0);
        if (state) {
            if (state->underlinedFont) DeleteObject(state->underlinedFont);
            delete state;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (!state) return DefWindowProcW(hwnd, message, wParam, lParam);
    LRESULT result = 0;
    bool done = false;
    guardedCall([&] {
        result = handle(hwnd, message, wParam, lParam, *state);
        done = true;
    });
    return done ? result : 0;
}

}  // namespace

void registerLinkControlClass(HINSTANCE instance) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (GetClassInfoExW(instance, kLinkControlClass, &existing)) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &linkProc;
    wc.cbWndExtra = sizeof(LinkState*);
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_HAND);
    wc.lpszClassName = kLinkControlClass;
    RegisterClassExW(&wc);
}

}  // namespace tw::platform::ui

// The inspector's measuring hook, loaded into the inspected program's
// process: a control's font is the program's own (a font handle means
// nothing in another process), so a text can only be measured where the
// control draws it. window_lister sets the hook on a window's thread and
// sends each control kMeasureMessage; the hook, called on that thread before
// the control sees the message, writes what the control's text needs and
// what room the control gives it into the shared block named kBlockName.
//
// Each control is measured as it lays out its text:
//   - a static of text: with its own font and drawing flags; a static that
//     wraps words is wrapped in its width and compared in height as well;
//     one of a single line (an ellipsis style, SS_SIMPLE, no word wrap) in
//     width;
//   - a push button: its text on one line, mnemonic taken out, inside the
//     room its frame and focus rectangle leave;
//   - a check box or radio button: the box, the gap after it and the text;
//   - a field (Edit): every line as the field itself breaks them
//     (EM_LINEINDEX, EM_LINELENGTH), in its formatting rectangle
//     (EM_GETRECT);
//   - our link control: its text on one line in its client area.
// Other controls (lists, progress bars, icons) are not measured.
#include <windows.h>

#include "text_measure.h"

namespace {

// The formatting rectangle of a field is inside its client area; a one-line
// field in a border shows its text between its margins.
void measureField(HWND control, HDC dc, TextMeasure& out) {
    RECT room{};
    SendMessageW(control, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&room));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const int lines = static_cast<int>(SendMessageW(control, EM_GETLINECOUNT, 0, 0));
    int widest = 0;
    wchar_t line[2048];
    for (int i = 0; i < lines; ++i) {
        const auto start = static_cast<WPARAM>(SendMessageW(control, EM_LINEINDEX, i, 0));
        const int length = static_cast<int>(SendMessageW(control, EM_LINELENGTH, start, 0));
        // EM_GETLINE takes the buffer's size in its first character.
        line[0] = static_cast<wchar_t>(sizeof(line) / sizeof(line[0]) - 1);
        const int copied =
            static_cast<int>(SendMessageW(control, EM_GETLINE, i, reinterpret_cast<LPARAM>(line)));
        SIZE size{};
        GetTextExtentPoint32W(dc, line, copied < length ? copied : length, &size);
        if (size.cx > widest) widest = size.cx;
    }
    out.needWidth = widest;
    out.needHeight = lines * metrics.tmHeight;
    out.haveWidth = room.right - room.left;
    out.haveHeight = room.bottom - room.top;
}

// A static draws its text with DrawText, with flags that follow its style.
bool measureStatic(HWND control, HDC dc, const wchar_t* text, int length, const RECT& client,
                   TextMeasure& out) {
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    const LONG type = style & SS_TYPEMASK;
    UINT flags = DT_CALCRECT | DT_EXPANDTABS;
    bool wraps = false;
    switch (type) {
        case SS_LEFT:
        case SS_CENTER:
        case SS_RIGHT:
            wraps = true;
            break;
        case SS_SIMPLE:
            flags = DT_CALCRECT | DT_SINGLELINE;
            break;
        case SS_LEFTNOWORDWRAP:
            break;
        default:
            return false;  // an icon, a picture, a frame
    }
    if (style & SS_NOPREFIX) flags |= DT_NOPREFIX;
    if (type != SS_SIMPLE) {
        if (style & SS_EDITCONTROL) flags |= DT_EDITCONTROL;
        // With an ellipsis or centred vertically, a static keeps to one line;
        // the ellipsis is what a cut text looks like, so it is not asked for.
        if (style & (SS_ELLIPSISMASK | SS_CENTERIMAGE)) {
            flags |= DT_SINGLELINE;
            wraps = false;
        }
    }
    RECT need{0, 0, wraps ? client.right - client.left : 0, 0};
    if (wraps) flags |= DT_WORDBREAK;
    DrawTextW(dc, text, length, &need, flags);
    out.needWidth = need.right - need.left;
    out.needHeight = need.bottom - need.top;
    out.haveWidth = client.right - client.left;
    out.haveHeight = client.bottom - client.top;
    return true;
}

// A button's text on one line, as it shows it: '&' marks the mnemonic.
SIZE buttonText(HDC dc, const wchar_t* text, int length) {
    RECT need{};
    DrawTextW(dc, text, length, &need, DT_CALCRECT | DT_SINGLELINE);
    return {need.right - need.left, need.bottom - need.top};
}

bool measureButton(HWND control, HDC dc, const wchar_t* text, int length, const RECT& client,
                   TextMeasure& out) {
    const LONG type = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
    const SIZE size = buttonText(dc, text, length);
    out.needWidth = size.cx;
    out.needHeight = size.cy;
    out.haveWidth = client.right - client.left;
    out.haveHeight = client.bottom - client.top;
    switch (type) {
        case BS_PUSHBUTTON:
        case BS_DEFPUSHBUTTON: {
            // The text lies inside the raised frame and the focus
            // rectangle, a pixel inside the frame and a pixel wide itself.
            const int frameX = GetSystemMetrics(SM_CXEDGE) + 2;
            const int frameY = GetSystemMetrics(SM_CYEDGE) + 2;
            out.haveWidth -= 2 * frameX;
            out.haveHeight -= 2 * frameY;
            return true;
        }
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: {
            // The box, then a gap of the width of a character, then the text
            // and its focus rectangle.
            TEXTMETRICW metrics{};
            GetTextMetricsW(dc, &metrics);
            out.needWidth += GetSystemMetrics(SM_CXMENUCHECK) + metrics.tmAveCharWidth / 2 + 2;
            return true;
        }
        default:
            return false;  // a group box, an owner-drawn button
    }
}

void measure(HWND control, TextMeasure& out) {
    wchar_t cls[64] = {};
    GetClassNameW(control, cls, 64);
    wchar_t text[4096];
    const int length = GetWindowTextW(control, text, 4096);
    RECT client{};
    GetClientRect(control, &client);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    const HDC dc = GetDC(control);
    if (!dc) return;
    // A control without a font of its own draws with the system font.
    const HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
    bool measured = false;
    if (lstrcmpiW(cls, L"Edit") == 0) {
        measureField(control, dc, out);
        measured = length > 0;
    } else if (length > 0 && lstrcmpiW(cls, L"Static") == 0) {
        measured = measureStatic(control, dc, text, length, client, out);
    } else if (length > 0 && lstrcmpiW(cls, L"Button") == 0) {
        measured = measureButton(control, dc, text, length, client, out);
    } else if (length > 0 && lstrcmpiW(cls, L"MfcLink") == 0) {
        RECT need{};
        DrawTextW(dc, text, length, &need, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        out = {0, need.right - need.left, need.bottom - need.top, client.right - client.left,
               client.bottom - client.top};
        measured = true;
    }
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    out.measured = measured ? 1 : 0;
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    measureHook(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT message = RegisterWindowMessageW(kMeasureMessage);
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call && call->message == message) {
        if (const HANDLE block = OpenFileMappingW(FILE_MAP_WRITE, FALSE, kBlockName)) {
            if (auto* out = static_cast<TextMeasure*>(
                    MapViewOfFile(block, FILE_MAP_WRITE, 0, 0, sizeof(TextMeasure)))) {
                *out = {};
                measure(call->hwnd, *out);
                UnmapViewOfFile(out);
            }
            CloseHandle(block);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

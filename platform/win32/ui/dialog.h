// A modal dialog on a template from the executable's resources. Derived
// dialogs list their handlers in a static message map and return it from
// GetMessageMap(); one dialog procedure finds `this` and dispatches to the
// map. Unhandled messages get the system's default dialog processing.
//
// The modal loop is our own: each message is offered first to the control it
// is for (so a control can act on its own keys), then to PreTranslateMessage,
// which by default does the dialog keyboard navigation; only then is it
// translated and dispatched.
#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace tw::platform::ui {

class Dialog;

// A handler as the map stores it: the member function behind an adapter that
// unpacks the message parameters. Returns the message result.
using MessageHandler = LRESULT (*)(Dialog& dialog, WPARAM wParam, LPARAM lParam);

struct MessageMapEntry {
    UINT message = 0;
    UINT controlId = 0;     // WM_COMMAND only
    UINT notification = 0;  // WM_COMMAND only
    MessageHandler handler = nullptr;
};

namespace detail {

template <class T>
struct HandlerTraits;

template <class D, class R, class... A>
struct HandlerTraits<R (D::*)(A...)> {
    using Class = D;
    using Result = R;
    static constexpr std::size_t arity = sizeof...(A);
};

// Handlers take either nothing (OnPaint, OnBrowseFolder) or the two message
// parameters as (UINT, LPARAM) (OnSysCommand); they return nothing, a handle
// (OnQueryDragIcon) or, taking the parameters, the message's result (a list
// view's WM_NOTIFY that refuses a change).
template <auto Member>
LRESULT invokeHandler(Dialog& dialog, WPARAM wParam, LPARAM lParam) {
    using Traits = HandlerTraits<decltype(Member)>;
    auto& self = static_cast<typename Traits::Class&>(dialog);
    if constexpr (Traits::arity == 0) {
        if constexpr (std::is_void_v<typename Traits::Result>) {
            (self.*Member)();
            return 0;
        } else {
            return reinterpret_cast<LRESULT>((self.*Member)());
        }
    } else {
        static_assert(Traits::arity == 2, "handlers take () or (UINT, LPARAM)");
        if constexpr (std::is_void_v<typename Traits::Result>) {
            (self.*Member)(static_cast<UINT>(wParam), lParam);
            return 0;
        } else {
            return static_cast<LRESULT>((self.*Member)(static_cast<UINT>(wParam), lParam));
        }
    }
}

}  // namespace detail

// Map entry for a window message.
template <auto Member>
constexpr MessageMapEntry onMessage(UINT message) {
    return {message, 0, 0, &detail::invokeHandler<Member>};
}

// Map entry for a WM_COMMAND notification from one control.
template <auto Member>
constexpr MessageMapEntry onCommand(UINT controlId, UINT notification) {
    return {WM_COMMAND, controlId, notification, &detail::invokeHandler<Member>};
}

// The message the modal loop sends to a control before the dialog sees one of
// its keyboard messages; lParam points to the MSG. A control that acts on the
// message returns nonzero and the message goes no further.
UINT preTranslateRequestMessage();

class Dialog {
  public:
    // `parent` null: the dialog is owned by the application's main window,
    // unless it is that window itself.
    explicit Dialog(UINT templateId, HWND parent = nullptr);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Creates the dialog, runs it until EndDialog, destroys the window and
    // returns the result given to EndDialog (-1 when it could not be created).
    INT_PTR DoModal();
    void EndDialog(INT_PTR result);

    HWND hwnd() const { return hwnd_; }
    HWND item(int id) const { return GetDlgItem(hwnd_, id); }
    std::wstring itemText(int id) const;
    void setItemText(int id, std::wstring_view text);
    void enableItem(int id, bool enable);

  protected:
    // Base initialisation: sends each control its dialog initialisation data.
    // TRUE gives the focus to the first tab stop.
    virtual BOOL OnInitDialog();
    // TRUE when the message is consumed. Base: dialog keyboard navigation.
    virtual BOOL PreTranslateMessage(MSG& msg);
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    virtual std::span<const MessageMapEntry> GetMessageMap() const { return {}; }

    // Called from a handler: the message also gets the default processing.
    void passToDefault() { passToDefault_ = true; }

  private:
    static INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    bool preTranslate(MSG& msg);
    void applyDialogInitData();
    void centre();

    UINT templateId_;
    HWND parent_;
    HWND owner_ = nullptr;
    HWND hwnd_ = nullptr;
    bool ended_ = false;
    bool passToDefault_ = false;
    INT_PTR result_ = -1;
};

}  // namespace tw::platform::ui

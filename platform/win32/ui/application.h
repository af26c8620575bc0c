// The application object: the one per process that wWinMain starts. It knows
// the executable's display name (the caption of the application message box),
// the main window, and how an error that leaves a window-message handler is
// reported.
#pragma once

#include <windows.h>

#include <exception>
#include <string>
#include <string_view>

namespace tw::platform::ui {

class Dialog;

class Application {
  public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The one application object; null before it is constructed.
    static Application* current() { return current_; }

    // Entry from wWinMain: registers the framework's window classes, calls
    // InitInstance and returns the process exit code.
    int run(HINSTANCE instance);

    // The program's start step. Returning FALSE ends the application.
    virtual BOOL InitInstance() = 0;

    HINSTANCE instance() const { return instance_; }

    // The executable's file name without its extension.
    const std::wstring& displayName();

    // The main window: the dialog the start step runs. Dialogs constructed
    // with no parent are owned by it.
    HWND mainWindow() const;
    void setMainDialog(Dialog* dialog) { mainDialog_ = dialog; }

    // A message box captioned with the display name, owned by the window the
    // user is working in. When the caller asks for no icon, OK and OK/Cancel
    // boxes get the exclamation icon and Yes/No(/Cancel) boxes the question
    // icon.
    int messageBox(std::wstring_view text, UINT type = MB_OK);

    // Reports an error that left a window-message handler; the handler is
    // abandoned and the window keeps running. Call from inside a catch block.
    virtual void ProcessWndProcException(std::exception_ptr error);

  private:
    static Application* current_;
    HINSTANCE instance_ = nullptr;
    Dialog* mainDialog_ = nullptr;
    std::wstring displayName_;
};

// Calls `body` and reports anything it throws through the application, so that
// no exception crosses a window procedure back into the system.
template <class Body>
void guardedCall(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
        if (Application* app = Application::current()) {
            try {
                app->ProcessWndProcException(std::current_exception());
            } catch (...) {
            }
        }
    }
}

// The owner a framework message box takes: the enabled, visible window the
// user is working in, or none.
HWND messageBoxOwner();

}  // namespace tw::platform::ui

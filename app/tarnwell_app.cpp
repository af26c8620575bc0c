#include "app/tarnwell_app.h"

#include <commctrl.h>
#include <objbase.h>

#include "app/one_window.h"
#include "app/tarnwell_dialog.h"
#include "platform/library.h"
#include "platform/win32/system_library.h"
#include "workers/codec_worker.h"

// Constructed first among the program's global objects.
CMyTarnwellApp theApp;

namespace {

// Registers the common controls' window classes (the lists, the progress
// bar). comctl32.dll is loaded here, after the library search was limited,
// rather than listed among the program's imports: the system loads imports
// before any of our code runs, from the program's own folder first for a
// name that is not one of its known libraries, and a download folder may
// hold a planted comctl32.dll. The manifest's Common Controls 6 still
// applies: the name goes through the program's activation context first.
void initCommonControls() {
    HMODULE library = LoadLibraryW(L"comctl32.dll");
    if (library == nullptr) return;
    using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    const auto init = reinterpret_cast<InitFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "InitCommonControlsEx")));
    if (init == nullptr) return;
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    init(&controls);
}

}  // namespace

BOOL CMyTarnwellApp::InitInstance() {
    // The folder picker and the taskbar's progress are COM objects.
    // (ole32 is loaded from the system folder, as comctl32 is.)
    if (const auto initialise =
            tw::platform::systemFunction<decltype(&CoInitializeEx)>(L"ole32.dll", "CoInitializeEx"))
        initialise(nullptr, COINIT_APARTMENTTHREADED);
    initCommonControls();

    // A Tarnwell of this game folder already runs: its window comes to the
    // front, and this one ends.
    tw::app::OneWindow oneWindow;
    if (!oneWindow.claim()) return FALSE;

    CMyTarnwellDlg dialog;
    setMainDialog(&dialog);
    dialog.DoModal();
    setMainDialog(nullptr);
    return FALSE;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // Before anything loads a library: none from this program's folder, the
    // current folder or PATH by a bare name.
    tw::platform::limitLibrarySearch();
    // Started again by ourselves to run the codec: no window, nothing else.
    if (const auto code = tw::sync::RunCodecWorkerIfAsked()) return *code;
    try {
        return theApp.run(instance);
    } catch (...) {
        // Handlers report their own errors; this only keeps an error outside
        // any handler from ending the process abnormally.
        return 1;
    }
}

#include "app/tarnwell_app.h"

#include <commctrl.h>
#include <objbase.h>

#include "app/tarnwell_dialog.h"
#include "platform/library.h"
#include "workers/codec_worker.h"

// Constructed first among the program's global objects.
CMyTarnwellApp theApp;

BOOL CMyTarnwellApp::InitInstance() {
    // The folder picker and the taskbar's progress are COM objects.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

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

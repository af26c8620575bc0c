// The application object of Tarnwell.exe: initialises the common controls and
// runs the main dialog; the process ends when the dialog closes.
#pragma once

#include "platform/win32/ui/application.h"

class CMyTarnwellApp : public tw::platform::ui::Application {
  public:
    BOOL InitInstance() override;
};

extern CMyTarnwellApp theApp;

// The About box: icon, name and version, a credit line, OK.
#pragma once

#include "platform/win32/ui/dialog.h"

class CAboutDlg : public tw::platform::ui::Dialog {
  public:
    CAboutDlg();
};

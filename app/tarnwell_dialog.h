// The main window: the save folder with its picker, the one-click
// synchronisation, the information text and three links. Its initialisation
// runs the start-up: game folder check, embedded configuration, codec.
#pragma once

#include <array>
#include <string>

#include "platform/win32/ui/dialog.h"
#include "sync/synchronise_save.h"

class CMyTarnwellDlg : public tw::platform::ui::Dialog {
  public:
    CMyTarnwellDlg();

  protected:
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG& msg) override;
    std::span<const tw::platform::ui::MessageMapEntry> GetMessageMap() const override;

    void OnSysCommand(UINT id, LPARAM param);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBrowseFolder();
    void OnSyncAll();

  private:
    // Runs the start-up. False when it failed and the window stays without a
    // usable codec (the failure has been shown).
    bool runStartup();
    void enableButtons(bool enable);

    static const std::array<tw::platform::ui::MessageMapEntry, 5> kMessageMap;

    HICON m_hIcon;
    bool ready_ = false;               // start-up bound the codec
    tw::sync::SyncSettings settings_;  // codec and game folder from the start-up
    std::wstring saveDirectory_;       // the save folder field as a run read it
};

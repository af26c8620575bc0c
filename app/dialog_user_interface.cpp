#include "app/dialog_user_interface.h"

#include "platform/win32/ui/application.h"
#include "platform/win32/wide.h"

namespace tw::app {

using platform::widen;

void DialogUserInterface::reportMissingMarker(const std::string&) {
    const std::wstring text = widen(sync::kMissingMarkerMessage);
    MessageBoxW(dialog_, text.c_str(), nullptr, MB_OK);
}

bool DialogUserInterface::confirmRun() {
    const std::wstring text = widen(sync::kConfirmMessage);
    const std::wstring caption = widen(sync::kConfirmCaption);
    return MessageBoxW(dialog_, text.c_str(), caption.c_str(), MB_YESNO) == IDYES;
}

void DialogUserInterface::announceEnd(const texts::Message& message, bool) {
    if (auto* app = platform::ui::Application::current())
        app->messageBox(widen(texts::Chinese(message)), MB_OK);
}

}  // namespace tw::app

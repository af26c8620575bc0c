/*
 * Puts a run's questions and messages to the player in modal boxes, so a call returns only once
 * its box is closed. The closing message goes through the application object and is skipped when
 * there is none.
 */
#include "app/dialog_user_interface.h"

#include "app/app_texts.h"

#include "platform/win32/ui/application.h"
#include "platform/win32/wide.h"

namespace tw::app {

using platform::widen;

void DialogUserInterface::reportMissingMarker(const std::string&) {
    const std::wstring text = WindowText(texts::MessageId::MissingMarker);
    MessageBoxW(dialog_, text.c_str(), nullptr, MB_OK);
}

bool DialogUserInterface::confirmRun() {
    const std::wstring text = WindowText(texts::MessageId::WindowConfirmQuestion);
    const std::wstring caption = WindowText(texts::MessageId::WindowConfirmCaption);
    // Any result but Yes, including the 0 of a box that failed to open, counts as a no.
    return MessageBoxW(dialog_, text.c_str(), caption.c_str(), MB_YESNO) == IDYES;
}

void DialogUserInterface::announceEnd(const texts::Message& message, bool) {
    if (auto* app = platform::ui::Application::current())
        app->messageBox(widen(texts::Chinese(message)), MB_OK);
}

}  // namespace tw::app

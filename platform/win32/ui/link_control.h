// The hyperlink control used by dialog templates under the window class
// "MfcLink": its caption as underlined text in the link colour (hover colour
// under the mouse, visited colour once opened), a hand cursor, a tab stop.
// A click, or Enter while it has the focus, opens its address in the default
// browser. The address comes from the dialog initialisation data
// (kControlInitMessage with the settings text, see link_settings.h).
#pragma once

#include <windows.h>

namespace tw::platform::ui {

inline constexpr const wchar_t* kLinkControlClass = L"MfcLink";

// Registers the class for `instance`; dialog templates of that module can then
// name it. Safe to call more than once.
void registerLinkControlClass(HINSTANCE instance);

}  // namespace tw::platform::ui

// UTF-8 <-> UTF-16 for the dialog framework and the application: the core's
// texts are UTF-8, the window system's are UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace tw::platform::ui {

std::wstring toUtf16(std::string_view text);
std::string toUtf8(std::wstring_view text);

}  // namespace tw::platform::ui

// Texts the dialog framework shows on its own, in one place.
#pragma once

namespace tw::platform::ui {

// An error that carries no message of its own left a handler.
inline constexpr const wchar_t* kInternalErrorText = L"出现内部应用程序错误。";
// Memory ran out inside a handler.
inline constexpr const wchar_t* kOutOfMemoryText = L"内存不足。";

}  // namespace tw::platform::ui

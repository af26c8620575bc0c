// Texts of the Windows program that do not live in its resources.
#pragma once

namespace tw::app {

// Title of the folder picker for the save folder.
inline constexpr const wchar_t* kBrowseTitle = L"请设置存档目录";

}  // namespace tw::app

// JSON string literals for the package tool's output.
#pragma once

#include <string>
#include <string_view>

namespace tw::tools {

// `text` as a quoted JSON string in UTF-8. Code units that are not part of a
// valid UTF-16 sequence (lone surrogates) are written as \uXXXX escapes, so
// the output shows exactly the units that were stored.
std::string jsonString(std::u16string_view text);

// A UTF-8 text as a quoted JSON string.
std::string jsonString(std::string_view text);

}  // namespace tw::tools

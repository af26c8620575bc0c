// Conversions between the UTF-8 texts and paths of the core and the UTF-16
// texts stored in packages and record files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tw::package {

// UTF-16 to UTF-8. A code unit that is not part of a valid UTF-16 sequence (a
// lone surrogate) becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view text);

// UTF-8 to UTF-16. A byte that does not start or continue a valid UTF-8
// sequence (including overlong forms and encoded surrogates) becomes U+FFFD.
std::u16string utf16FromUtf8(std::string_view text);

// `text` (UTF-8) as a terminal or a file read by people may show it, for a
// name or text that comes from a file or folder: nothing in it can move the
// cursor, retitle or clear the terminal, or turn the text around. A C0
// control, DEL, or a byte that is not valid UTF-8 shows as \xHH (the byte);
// a C1 control or a bidirectional mark, embedding, override or isolate as
// \uHHHH. Everything else stays as it is.
std::string shownText(std::string_view text);

// `text` as valid UTF-8 for a JSON report: only the bytes that are no UTF-8
// escaped as shownText escapes them (\xHH); everything else exact.
std::string shownBytes(std::string_view text);

// The text that shownText or shownBytes showed as `shown`: each \xHH a byte, each \uHHHH
// of a character shownText escapes that character; everything else as it is.
std::string unshownText(std::string_view shown);

// A filesystem path for a UTF-8 path text, so that non-ASCII names open the
// same file on every system.
std::filesystem::path pathFromUtf8(const std::string& path);

}  // namespace tw::package

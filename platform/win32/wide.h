// UTF-8 <-> UTF-16 at the edge of the Windows API. The core keeps every path
// and text as UTF-8; each Windows call converts just before and just after.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tw::platform {

// UTF-8 to UTF-16. Invalid sequences become U+FFFD, as MultiByteToWideChar
// does without MB_ERR_INVALID_CHARS.
inline std::wstring widen(std::string_view text) {
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (units <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), units);
    return wide;
}

// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
inline std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return std::string();
    const int size = static_cast<int>(wide.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), bytes, nullptr, nullptr);
    return text;
}

// The path every file call of the platform layer is given: an absolute path
// (a drive path or a UNC path) in its "\\?\" form, made full first (the
// system no longer resolves ".", ".." or '/' in that form), so that paths
// longer than MAX_PATH work; other paths as they are.
inline std::wstring systemPath(std::string_view path) {
    std::wstring wide = widen(path);
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    const bool drive = wide.size() >= 3 && wide[1] == L':' && separator(wide[2]);
    const bool unc = wide.size() >= 3 && separator(wide[0]) && separator(wide[1]) &&
                     wide[2] != L'?' && wide[2] != L'.';
    if (!drive && !unc) return wide;
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return wide;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    // Longer than any path the system takes: left for the call to refuse.
    if (length == 0 || length >= size || length > 32000) return wide;
    full.resize(length);
    return unc ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
}

// A path that systemPath gave, as the player knows it (without "\\?\").
inline std::string shownPath(std::wstring_view path) {
    if (path.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + narrow(path.substr(8));
    if (path.starts_with(L"\\\\?\\")) return narrow(path.substr(4));
    return narrow(path);
}

// An owned Win32 handle, closed once. INVALID_HANDLE_VALUE and null both mean
// "no handle".
class ScopedHandle {
  public:
    ScopedHandle() = default;
    explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ~ScopedHandle() { close(); }

    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    // Gives the handle up without closing it.
    HANDLE release() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }
    // Closes now; false when CloseHandle reports a failure.
    bool close() {
        bool ok = true;
        if (valid()) ok = CloseHandle(handle_) != FALSE;
        handle_ = INVALID_HANDLE_VALUE;
        return ok;
    }

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// One argument quoted for a command line so that CommandLineToArgvW (and the
// C runtime) read it back unchanged: backslashes before a quote, or before
// the closing quote, are doubled.
inline std::wstring quotedArgument(const std::string& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : widen(argument)) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

}  // namespace tw::platform

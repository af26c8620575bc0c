#include "package/text_encoding.h"

#include <cstdint>
#include <cstdio>

namespace tw::package {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
}

// The character that starts at `at` into `c`, and how many bytes it takes;
// 0 when the bytes there are no valid UTF-8 (a stray or missing continuation
// byte, an overlong form, an encoded surrogate, a value past U+10FFFF).
std::size_t decodeUtf8(std::string_view text, std::size_t at, char32_t& c) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        length = 1;
        c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07;
        minimum = 0x10000;
    }
    if (length == 0 || length > text.size() - at) return 0;
    for (std::size_t j = 1; j < length; ++j) {
        const auto next = static_cast<std::uint8_t>(text[at + j]);
        if ((next & 0xC0) != 0x80) return 0;
        c = (c << 6) | (next & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string utf8FromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit - 0xD800) << 10) |
                                       static_cast<char32_t>(text[i + 1] - 0xDC00)));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::u16string utf16FromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        if (const std::size_t length = decodeUtf8(text, i, c)) {
            appendUtf16(out, c);
            i += length;
        } else {
            out.push_back(static_cast<char16_t>(kReplacement));
            ++i;
        }
    }
    return out;
}

namespace {

// A character a terminal acts on instead of showing: a C0 control, DEL, a C1
// control, or one that turns the direction of the text around it (the
// bidirectional marks, embeddings, overrides and isolates).
bool actsOnTerminal(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value of the `digits` hex digits at `at`, or -1.
long hexValue(std::string_view text, std::size_t at, std::size_t digits) {
    if (text.size() - at < digits) return -1;
    long value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const int d = hexDigit(text[at + i]);
        if (d < 0) return -1;
        value = value * 16 + d;
    }
    return value;
}

// shownText, or with `everything` false only the bytes that are no UTF-8.
std::string escaped(std::string_view text, bool everything) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t length = decodeUtf8(text, i, c);
        char escape[16];
        if (length == 0 || (everything && (c < 0x20 || c == 0x7F))) {
            // A byte that is no character, a C0 control or DEL: the byte.
            (void)std::snprintf(escape, sizeof escape, "\\x%02X",
                                static_cast<unsigned>(static_cast<std::uint8_t>(text[i])));
            out += escape;
            i += length == 0 ? 1 : length;
        } else if (everything && actsOnTerminal(c)) {
            (void)std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
            out += escape;
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace

std::string shownText(std::string_view text) { return escaped(text, true); }

std::string shownBytes(std::string_view text) { return escaped(text, false); }

std::string unshownText(std::string_view shown) {
    std::string out;
    out.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\\' && i + 1 < shown.size()) {
            if (const long byte = shown[i + 1] == 'x' ? hexValue(shown, i + 2, 2) : -1; byte >= 0) {
                out.push_back(static_cast<char>(byte));
                i += 3;
                continue;
            }
            if (const long c = shown[i + 1] == 'u' ? hexValue(shown, i + 2, 4) : -1;
                c >= 0 && actsOnTerminal(static_cast<char32_t>(c))) {
                appendUtf8(out, static_cast<char32_t>(c));
                i += 5;
                continue;
            }
        }
        out.push_back(shown[i]);
    }
    return out;
}

std::filesystem::path pathFromUtf8(const std::string& path) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
}

}  // namespace tw::package

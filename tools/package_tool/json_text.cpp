#include "json_text.h"

#include <cstdio>

#include "package/text_encoding.h"

namespace tw::tools {

namespace {

void appendEscape(std::string& out, char16_t unit) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(unit));
    out += buffer;
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string jsonString(std::u16string_view text) {
    std::string out = "\"";
    std::size_t plainStart = 0;
    auto flushPlain = [&](std::size_t upTo) {
        out += package::utf8FromUtf16(text.substr(plainStart, upTo - plainStart));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            ++i;  // a valid pair goes out as UTF-8 with the plain text
            continue;
        }
        const bool lone = isHighSurrogate(unit) || isLowSurrogate(unit);
        if (!lone && unit >= 0x20 && unit != u'"' && unit != u'\\') continue;
        flushPlain(i);
        plainStart = i + 1;
        switch (unit) {
            case u'"':
                out += "\\\"";
                break;
            case u'\\':
                out += "\\\\";
                break;
            case u'\n':
                out += "\\n";
                break;
            case u'\r':
                out += "\\r";
                break;
            case u'\t':
                out += "\\t";
                break;
            default:
                appendEscape(out, unit);
                break;
        }
    }
    flushPlain(text.size());
    out += '"';
    return out;
}

std::string jsonString(std::string_view text) { return jsonString(package::utf16FromUtf8(text)); }

}  // namespace tw::tools

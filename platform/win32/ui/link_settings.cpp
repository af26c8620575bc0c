#include "platform/win32/ui/link_settings.h"

#include <optional>

namespace tw::platform::ui {

namespace {

// "<name>" or "</name>". Appended piece by piece: "literal" + std::string&&
// makes GCC 12 warn at -O3 of an overlapping copy that cannot happen.
std::string tag(std::string_view opening, std::string_view name) {
    std::string text(opening);
    text += name;
    text += '>';
    return text;
}

std::optional<std::string> element(std::string_view text, std::string_view name) {
    const std::string open = tag("<", name);
    const std::string close = tag("</", name);
    const auto start = text.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    const auto valueStart = start + open.size();
    const auto end = text.find(close, valueStart);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(valueStart, end - valueStart));
}

}  // namespace

LinkSettings parseLinkSettings(std::string_view text) {
    LinkSettings settings;
    if (auto v = element(text, "MFCLink_Url")) settings.url = *v;
    if (auto v = element(text, "MFCLink_UrlPrefix")) settings.urlPrefix = *v;
    if (auto v = element(text, "MFCLink_Tooltip")) settings.tooltip = *v;
    if (auto v = element(text, "MFCLink_FullTextTooltip")) settings.fullTextTooltip = *v == "TRUE";
    return settings;
}

bool isOpenableLink(std::string_view target) {
    constexpr std::string_view kScheme = "https://";
    if (target.size() <= kScheme.size()) return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        const char c = target[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != kScheme[i]) return false;
    }
    // A host must follow: not a path, a query, a fragment, user or port.
    if (std::string_view("/?#@:").find(target[kScheme.size()]) != std::string_view::npos)
        return false;
    for (const char c : target) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == '"' || c == '\\') return false;
    }
    return true;
}

std::string linkTarget(const LinkSettings& settings, const std::string& caption) {
    return settings.urlPrefix + (settings.url.empty() ? caption : settings.url);
}

}  // namespace tw::platform::ui

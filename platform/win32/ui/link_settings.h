// The settings of a hyperlink control as its dialog initialisation data
// carries them: UTF-8 text with one element per setting,
//   <MFCLink_Url>…</MFCLink_Url><MFCLink_UrlPrefix>…</MFCLink_UrlPrefix>
//   <MFCLink_Tooltip>…</MFCLink_Tooltip><MFCLink_FullTextTooltip>…</MFCLink_FullTextTooltip>
// Plain C++ so it can be checked on any system.
#pragma once

#include <string>
#include <string_view>

namespace tw::platform::ui {

struct LinkSettings {
    std::string url;
    std::string urlPrefix;
    std::string tooltip;
    bool fullTextTooltip = false;
};

// Reads the elements that are present; a missing or unclosed element leaves
// its setting at the default. The full-text flag is set only by "TRUE".
LinkSettings parseLinkSettings(std::string_view text);

// What a click opens: the prefix followed by the address, or by the caption
// when there is no address.
std::string linkTarget(const LinkSettings& settings, const std::string& caption);

// True when a click may open `target`: an https:// address with a host, in
// printable ASCII without spaces, quotes or backslashes (the rule the build
// applies to the configured addresses). Anything else (file:, a path, a
// program's name, another scheme) is not given to the shell, which would
// run what it names.
bool isOpenableLink(std::string_view target);

}  // namespace tw::platform::ui

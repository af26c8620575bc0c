#include "cli/json_report.h"

#include <cstdio>

namespace tw::cli {

namespace {

// Length of the valid UTF-8 sequence starting at `i`, or 0.
std::size_t utf8Length(const std::string& s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    std::size_t n = 0;
    unsigned min = 0;
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF)
        n = 2, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF)
        n = 3, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
        n = 4, min = 0x10000;
    else
        return 0;
    if (n > s.size() - i) return 0;
    unsigned cp = b & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c == '\n') {
            out += "\\n", ++i;
        } else if (c == '\r') {
            out += "\\r", ++i;
        } else if (c == '\t') {
            out += "\\t", ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        } else if (const std::size_t n = utf8Length(text, i); n > 0) {
            out.append(text, i, n);
            i += n;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    out += '"';
    return out;
}

std::string JsonReport(const sync::RunReport& report, bool dryRun) {
    using sync::SaveStatus;
    std::string j = "{\n";
    j += "  \"outcome\": " + JsonString(sync::toString(report.outcome)) + ",\n";
    j += "  \"success\": " + std::string(report.success ? "true" : "false") + ",\n";
    j += "  \"dryRun\": " + std::string(dryRun ? "true" : "false") + ",\n";
    j += "  \"saveDirectory\": " + JsonString(report.saveDirectory) + ",\n";
    j += "  \"closingMessage\": " + JsonString(report.closingMessage) + ",\n";
    if (report.outcome == sync::RunOutcome::StoppedByFileError) {
        j += "  \"error\": {\"save\": " + JsonString(report.errorSavePath) +
             ", \"message\": " + JsonString(report.errorText) + "},\n";
    } else {
        j += "  \"error\": null,\n";
    }
    j += "  \"counts\": {";
    const SaveStatus statuses[] = {SaveStatus::Synchronised, SaveStatus::Unchanged,
                                   SaveStatus::Skipped, SaveStatus::Failed};
    for (std::size_t i = 0; i < 4; ++i) {
        j += (i ? ", " : "") + JsonString(sync::toString(statuses[i])) + ": " +
             std::to_string(report.count(statuses[i]));
    }
    j += "},\n";
    j += "  \"saves\": [";
    for (std::size_t i = 0; i < report.saves.size(); ++i) {
        const sync::SaveResult& s = report.saves[i];
        j += i ? ",\n" : "\n";
        j += "    {\"path\": " + JsonString(s.path) +
             ", \"status\": " + JsonString(sync::toString(s.status)) +
             ", \"textsRewritten\": " + std::to_string(s.texts.rewritten) +
             ", \"textsLeftAlone\": " + std::to_string(s.texts.leftAlone()) +
             ", \"leftAlone\": {\"tooLong\": " + std::to_string(s.texts.tooLong) +
             ", \"unterminatedSource\": " + std::to_string(s.texts.unterminatedSource) +
             ", \"noSource\": " + std::to_string(s.texts.noSource) + "}" +
             ", \"unterminatedOld\": " + std::to_string(s.texts.unterminatedOld) +
             ", \"message\": " + JsonString(s.message) + "}";
    }
    j += report.saves.empty() ? "]\n" : "\n  ]\n";
    j += "}\n";
    return j;
}

}  // namespace tw::cli

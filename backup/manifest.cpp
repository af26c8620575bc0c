#include "backup/manifest.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "backup/backup_session.h"

namespace tw::backup {

namespace {

using nlohmann::json;

// Manifests of this layout; a later layout gets a new number.
constexpr int kFormat = 1;

json bytesJson(uint64_t size, const std::string& sha256) {
    return json{{"size", size}, {"sha256", sha256}};
}

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameAscii(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return asciiUpper(x) == asciiUpper(y); });
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 (also with the superscript digits
// ¹ ² ³, which Windows counts as well), CONIN$ and CONOUT$: names of devices
// in every folder. The name before its first dot counts, trailing spaces
// dropped, so "nul.n14" and "CON .txt" are devices too.
bool isDeviceName(std::string_view name) {
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (sameAscii(stem, device)) return true;
    }
    if (stem.size() < 4 ||
        !(sameAscii(stem.substr(0, 3), "COM") || sameAscii(stem.substr(0, 3), "LPT")))
        return false;
    const std::string_view digit = stem.substr(3);
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xc2\xb9" ||
           digit == "\xc2\xb2" || digit == "\xc2\xb3";
}

// A short name Windows makes for a long one: '~' and digits at the end of
// the name before its extension ("SAVEDA~1.N14", "LONGNA~12"). Such a name
// may open another file than the one the manifest recorded.
bool isShortAlias(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::size_t tilde = stem.rfind('~');
    if (tilde == std::string_view::npos || tilde + 1 == stem.size()) return false;
    return std::ranges::all_of(stem.substr(tilde + 1), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool SameFileName(std::string_view a, std::string_view b) { return sameAscii(a, b); }
const char* toString(SetMaker maker) { return maker == SetMaker::Restore ? "restore" : "run"; }

bool IsPlainFileName(std::string_view name) {
    // Windows paths also split at '\\' and ':'. They are refused on POSIX
    // too, where they are ordinary characters of a name: a set may be read
    // on another system than the one that made it.
    constexpr std::string_view forbidden("/\\:\0", 4);
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(forbidden) != std::string_view::npos)
        return false;
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
    if (std::ranges::any_of(name, control) || name.back() == '.' || name.back() == ' ' ||
        isDeviceName(name) || isShortAlias(name))
        return false;
    try {
        (void)json(std::string(name)).dump();  // refuses text that is not UTF-8
    } catch (const json::type_error&) {
        return false;
    }
    return true;
}

std::string ManifestToJson(const Manifest& manifest) {
    json saves = json::array();
    for (const ManifestEntry& e : manifest.saves) {
        saves.push_back(json{
            {"file", e.file},
            {"copy", e.copy},
            {"backedUp", bytesJson(e.size, e.sha256)},
            {"written", bytesJson(e.writtenSize, e.writtenSha256)},
            {"scenario", e.scenario},
            {"attributes", e.status.attributes},
            {"times",
             {{"creation", e.status.times.creation},
              {"lastAccess", e.status.times.lastAccess},
              {"lastWrite", e.status.times.lastWrite}}},
        });
    }
    json j{{"format", kFormat},
           {"created", manifest.created},
           {"saveDirectory", manifest.saveDirectory},
           {"madeBy", toString(manifest.madeBy)},
           {"saves", saves}};
    // Readers that know nothing of "madeBy" take the set as a run's, which
    // it holds the same way.
    if (manifest.madeBy == SetMaker::Restore) j["restoredFrom"] = manifest.restoredFrom;
    // Names that are not valid UTF-8 are kept readable rather than refused.
    return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

namespace {

// A refused value as the reason shows it: a number, true, false or null as
// it is written, a text cut to its first characters, a list or an object by
// its brackets alone. Never by dump() of the whole value, which recurses once
// for every level a crafted manifest nests.
std::string described(const json& value) {
    constexpr std::size_t kShownCharacters = 40;
    if (value.is_array()) return "[…]";
    if (value.is_object()) return "{…}";
    if (!value.is_string()) return value.dump();
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() <= kShownCharacters)
        return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    // Never cut inside a character: the cut backs off UTF-8 continuation bytes.
    std::size_t cut = kShownCharacters;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return json(text.substr(0, cut)).dump(-1, ' ', false, json::error_handler_t::replace) + "…";
}

// Parses `text`, refusing it as soon as its values nest deeper than
// kDeepestManifest. The parser keeps its levels on the heap, but printing or
// walking the value would recurse once a level.
struct TooDeep {};
json parsedWithinDepth(std::string_view text) {
    const json::parser_callback_t withinDepth = [](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start ||
             event == json::parse_event_t::array_start) &&
            depth >= kDeepestManifest)
            throw TooDeep{};
        return true;
    };
    try {
        return json::parse(text, withinDepth);
    } catch (const TooDeep&) {
        throw ManifestError(texts::Message(texts::MessageId::ManifestTooDeep,
                                           {texts::Message::number(kDeepestManifest)}));
    }
}

// The name as Windows compares names in a folder: ASCII letters in upper case.
std::string foldedName(std::string_view name) {
    std::string folded(name);
    std::ranges::transform(folded, folded.begin(), asciiUpper);
    return folded;
}

// Refuses a manifest that names one save, or one copy, twice: Tarnwell keeps
// one copy of a save in a set, and a crafted set would otherwise have the
// same copy read, or the same save restored, once for every entry.
void refuseNamesTwice(const std::vector<ManifestEntry>& saves) {
    for (const auto field : {&ManifestEntry::file, &ManifestEntry::copy}) {
        std::vector<std::string> names;
        names.reserve(saves.size());
        for (const ManifestEntry& e : saves) names.push_back(foldedName(e.*field));
        std::ranges::sort(names);
        const auto twice = std::ranges::adjacent_find(names);
        if (twice != names.end()) {
            const auto named = std::ranges::find_if(
                saves, [&](const ManifestEntry& e) { return foldedName(e.*field) == *twice; });
            throw ManifestError(
                texts::Message(texts::MessageId::ManifestNamesTwice, {(*named).*field}));
        }
    }
}

// A whole number of type T, refused when the manifest holds anything else: a
// fraction, or a number outside T's range (converting those would be
// undefined or would silently change the value).
template <class T>
T wholeNumber(const json& value, const char* name) {
    bool fits = false;
    if (value.is_number_unsigned()) {
        fits = value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<T>::max());
    } else if (value.is_number_integer()) {
        const int64_t n = value.get<int64_t>();
        fits = std::numeric_limits<T>::is_signed
                   ? n >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
                         n <= static_cast<int64_t>(std::numeric_limits<T>::max())
                   : n >= 0;
    }
    if (!fits)
        throw ManifestError(texts::Message(texts::MessageId::ManifestBadNumber,
                                           {std::string(name), described(value)}));
    return value.get<T>();
}

}  // namespace

Manifest ManifestFromJson(std::string_view text) {
    try {
        const json j = parsedWithinDepth(text);
        if (wholeNumber<int>(j.at("format"), "format") != kFormat)
            throw ManifestError(texts::Message(texts::MessageId::ManifestUnknownFormat,
                                               {described(j.at("format"))}));
        Manifest manifest;
        manifest.created = j.at("created").get<std::string>();
        manifest.saveDirectory = j.at("saveDirectory").get<std::string>();
        // Absent in the manifests of sets made before restores kept anything.
        if (const auto madeBy = j.find("madeBy"); madeBy != j.end()) {
            const std::string maker = madeBy->get<std::string>();
            if (maker == toString(SetMaker::Restore)) {
                manifest.madeBy = SetMaker::Restore;
                manifest.restoredFrom = j.at("restoredFrom").get<std::string>();
            } else if (maker != toString(SetMaker::Run)) {
                throw ManifestError(texts::Message(texts::MessageId::ManifestUnreadable,
                                                   {"madeBy: " + described(*madeBy)}));
            }
        }
        for (const json& s : j.at("saves")) {
            ManifestEntry e;
            e.file = s.at("file").get<std::string>();
            e.copy = s.at("copy").get<std::string>();
            e.size = wholeNumber<uint64_t>(s.at("backedUp").at("size"), "size");
            e.sha256 = s.at("backedUp").at("sha256").get<std::string>();
            e.writtenSize = wholeNumber<uint64_t>(s.at("written").at("size"), "size");
            e.writtenSha256 = s.at("written").at("sha256").get<std::string>();
            e.scenario = s.at("scenario").get<std::string>();
            e.status.attributes =
                wholeNumber<uint32_t>(s.at("attributes"), "attributes") & kRestorableAttributes;
            e.status.times.creation =
                wholeNumber<int64_t>(s.at("times").at("creation"), "creation");
            e.status.times.lastAccess =
                wholeNumber<int64_t>(s.at("times").at("lastAccess"), "lastAccess");
            e.status.times.lastWrite =
                wholeNumber<int64_t>(s.at("times").at("lastWrite"), "lastWrite");
            e.status.size = e.size;
            // A copy name is a plain file name inside the set, never a path,
            // and never the manifest itself.
            if (!IsPlainFileName(e.copy) || !IsPlainFileName(e.file) ||
                SameFileName(e.copy, kManifestName)) {
                throw ManifestError(
                    texts::Message(texts::MessageId::ManifestBadFileName, {e.file, e.copy}));
            }
            manifest.saves.push_back(std::move(e));
        }
        refuseNamesTwice(manifest.saves);
        return manifest;
    } catch (const json::exception& e) {
        throw ManifestError(
            texts::Message(texts::MessageId::ManifestUnreadable, {std::string(e.what())}));
    }
}

}  // namespace tw::backup

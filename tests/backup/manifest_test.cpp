#include "backup/manifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tw::backup {
namespace {

using nlohmann::json;

Manifest sampleManifest() {
    Manifest m;
    m.created = "2026-12-14T11:30:05Z";
    m.saveDirectory = "C:\\Users\\玩家\\Documents\\Saves\\";
    ManifestEntry a;
    a.file = a.copy = "SAVEDATA_000.n14";
    a.size = 123456;
    a.sha256 = std::string(64, 'a');
    a.writtenSize = 120000;
    a.writtenSha256 = std::string(64, 'b');
    a.scenario = "C:\\Game\\SCENARIO\\sceda03.n14";
    a.status.attributes = platform::kAttrReadOnly | platform::kAttrArchive;
    a.status.times = {1700000000, 1800000000, -1};
    ManifestEntry b = a;
    b.file = b.copy = "自动存档 1.N14";
    b.size = 0;
    b.status.attributes = 0;
    b.status.times = {0, 0, int64_t{1} << 40};
    m.saves = {a, b};
    return m;
}

TEST(Manifest, RoundTripKeepsEveryField) {
    const Manifest m = sampleManifest();
    const Manifest back = ManifestFromJson(ManifestToJson(m));
    EXPECT_EQ(back.created, m.created);
    EXPECT_EQ(back.saveDirectory, m.saveDirectory);
    ASSERT_EQ(back.saves.size(), m.saves.size());
    for (std::size_t i = 0; i < m.saves.size(); ++i) {
        const ManifestEntry &e = back.saves[i], &w = m.saves[i];
        SCOPED_TRACE(w.file);
        EXPECT_EQ(e.file, w.file);
        EXPECT_EQ(e.copy, w.copy);
        EXPECT_EQ(e.size, w.size);
        EXPECT_EQ(e.sha256, w.sha256);
        EXPECT_EQ(e.writtenSize, w.writtenSize);
        EXPECT_EQ(e.writtenSha256, w.writtenSha256);
        EXPECT_EQ(e.scenario, w.scenario);
        EXPECT_EQ(e.status.attributes, w.status.attributes);
        EXPECT_EQ(e.status.times.creation, w.status.times.creation);
        EXPECT_EQ(e.status.times.lastAccess, w.status.times.lastAccess);
        EXPECT_EQ(e.status.times.lastWrite, w.status.times.lastWrite);
        EXPECT_EQ(e.status.size, w.size);
    }
    // An empty set reads back as one.
    EXPECT_TRUE(ManifestFromJson(ManifestToJson(Manifest{})).saves.empty());
}

// What made a set: a run, or a restore with the set it put back. Manifests
// written before restores kept anything say nothing and are a run's.
TEST(Manifest, SaysWhatMadeTheSet) {
    Manifest m = sampleManifest();
    m.madeBy = SetMaker::Restore;
    m.restoredFrom = "20261214-113005Z";
    const Manifest back = ManifestFromJson(ManifestToJson(m));
    EXPECT_EQ(back.madeBy, SetMaker::Restore);
    EXPECT_EQ(back.restoredFrom, m.restoredFrom);
    EXPECT_EQ(ManifestFromJson(ManifestToJson(sampleManifest())).madeBy, SetMaker::Run);
    json old = json::parse(ManifestToJson(sampleManifest()));
    old.erase("madeBy");
    const Manifest older = ManifestFromJson(old.dump());
    EXPECT_EQ(older.madeBy, SetMaker::Run);
    EXPECT_EQ(older.saves.size(), 2u);
}

// Manifests that are not ours, or whose names would lead a restore out of
// the save folder or the set, are refused as a whole.
TEST(Manifest, RefusesWhatIsNotOneOfOurs) {
    const json good = json::parse(ManifestToJson(sampleManifest()));
    auto edited = [&](auto change) {
        json j = good;
        change(j);
        return j.dump();
    };
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"not JSON", "{\"format\": 1,"},
        {"empty", ""},
        {"a list", "[]"},
        {"a later format", edited([](json& j) { j["format"] = 2; })},
        {"format as text", edited([](json& j) { j["format"] = "1"; })},
        {"no format", edited([](json& j) { j.erase("format"); })},
        {"no saves", edited([](json& j) { j.erase("saves"); })},
        {"saves not a list", edited([](json& j) { j["saves"] = 5; })},
        {"no written bytes", edited([](json& j) { j["saves"][0].erase("written"); })},
        {"no hash", edited([](json& j) { j["saves"][1]["backedUp"].erase("sha256"); })},
        {"no times", edited([](json& j) { j["saves"][0].erase("times"); })},
        {"copy up a folder", edited([](json& j) { j["saves"][0]["copy"] = "../x.n14"; })},
        {"copy is ..", edited([](json& j) { j["saves"][0]["copy"] = ".."; })},
        {"copy in a subfolder", edited([](json& j) { j["saves"][1]["copy"] = "a/b.n14"; })},
        {"copy absolute", edited([](json& j) { j["saves"][1]["copy"] = "/etc/passwd"; })},
        {"empty copy", edited([](json& j) { j["saves"][0]["copy"] = ""; })},
        {"file up a folder", edited([](json& j) { j["saves"][1]["file"] = "../../x.n14"; })},
        {"file is .", edited([](json& j) { j["saves"][0]["file"] = "."; })},
        {"file with NUL", edited([](json& j) { j["saves"][0]["file"] = std::string("a\0b", 3); })},
        // Numbers that no field can hold: converting them would be undefined
        // or would quietly change the value.
        {"time beyond any integer",
         edited([](json& j) { j["saves"][0]["times"]["lastWrite"] = 1.70444e+32; })},
        {"fractional size", edited([](json& j) { j["saves"][0]["backedUp"]["size"] = 1.5; })},
        {"negative size", edited([](json& j) { j["saves"][1]["written"]["size"] = -1; })},
        {"attributes beyond 32 bits",
         edited([](json& j) { j["saves"][0]["attributes"] = uint64_t{1} << 32; })},
        {"time beyond int64",
         edited([](json& j) { j["saves"][1]["times"]["creation"] = uint64_t{1} << 63; })},
        {"format as a fraction", edited([](json& j) { j["format"] = 1.0; })},
        {"made by something unknown", edited([](json& j) { j["madeBy"] = "copy"; })},
        {"a restore's set naming no set", edited([](json& j) { j["madeBy"] = "restore"; })},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(ManifestFromJson(c.text), ManifestError) << c.what;
    }
}

// What a crafted manifest may name that Windows would read as another file:
// the set is refused as a whole (reported damaged, nothing restored from it).
// Attributes other than read-only, hidden and archive are dropped as read, so
// a restore never makes a save a system or offline file.
TEST(Manifest, NamesAndAttributesWindowsWouldTakeOtherwise) {
    const json good = json::parse(ManifestToJson(sampleManifest()));
    const struct {
        const char* what;
        const char* field;
        std::string name;
        uint32_t attributes;
        uint32_t readBack;  // the attributes read back, when the set is accepted
        bool refused;
    } cases[] = {
        {"trailing dot", "file", "SAVEDATA_000.n14.", 0, 0, true},
        {"trailing space", "copy", "SAVEDATA_000.n14 ", 0, 0, true},
        {"device", "file", "CON", 0, 0, true},
        {"device with an extension", "copy", "aux.n14", 0, 0, true},
        {"short alias", "file", "SAVEDA~1.N14", 0, 0, true},
        {"control character", "copy", "SAVE\r.n14", 0, 0, true},
        {"the manifest as a copy", "copy", "MANIFEST.JSON", 0, 0, true},
        {"system file", "file", "SAVEDATA_001.n14", platform::kAttrSystem | platform::kAttrArchive,
         platform::kAttrArchive, false},
        {"offline file", "file", "SAVEDATA_001.n14", 0x1000 | platform::kAttrReadOnly,
         platform::kAttrReadOnly, false},
        {"folder", "file", "SAVEDATA_001.n14", platform::kAttrDirectory | platform::kAttrHidden,
         platform::kAttrHidden, false},
        {"every bit", "file", "SAVEDATA_001.n14", 0xffffffffu, kRestorableAttributes, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json j = good;
        j["saves"][1][c.field] = c.name;
        j["saves"][1]["attributes"] = c.attributes;
        if (c.refused) {
            EXPECT_THROW(ManifestFromJson(j.dump()), ManifestError);
            continue;
        }
        const Manifest m = ManifestFromJson(j.dump());
        EXPECT_EQ(m.saves[1].status.attributes, c.readBack);
    }
}

// `depth` arrays, one inside the other, as text: built without any JSON
// library, so that making the input walks no nesting either.
std::string nested(std::size_t depth, const std::string& inside = "") {
    return std::string(depth, '[') + inside + std::string(depth, ']');
}

// A manifest nesting its values deeper than any of ours is refused as it is
// parsed, whatever member holds the nesting, and a refused value is told
// short, never printed back whole: printing a value 120,000 levels deep
// recursed once a level and overflowed the stack. Nesting up to the limit is
// read as before.
TEST(Manifest, DeepNestingIsRefusedAndRefusedValuesAreToldShort) {
    const std::string good = ManifestToJson(sampleManifest());
    // The good manifest with `member` last (a later member of the same name
    // takes the earlier one's place).
    const auto withMember = [&](const std::string& member) {
        return good.substr(0, good.rfind('}')) + "," + member + "}";
    };
    const std::string deep = nested(120000);
    const struct {
        const char* what;
        std::string text;
    } tooDeep[] = {
        {"format", "{\"format\": " + deep + "}"},
        {"a member of its own", withMember("\"extra\": " + deep)},
        {"objects", withMember("\"extra\": " +
                               [] {
                                   std::string t;
                                   for (int i = 0; i < 120000; ++i) t += "{\"a\":";
                                   return t + "0" + std::string(120000, '}');
                               }())},
        {"never closed", "{\"format\": " + std::string(120000, '[')},
        {"one past the limit", withMember("\"extra\": " + nested(kDeepestManifest))},
    };
    for (const auto& c : tooDeep) {
        SCOPED_TRACE(c.what);
        try {
            ManifestFromJson(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const ManifestError& error) {
            EXPECT_EQ(error.text().id, texts::MessageId::ManifestTooDeep);
        }
    }
    // The root object is one level: the member's arrays make up the rest.
    EXPECT_EQ(
        ManifestFromJson(withMember("\"extra\": " + nested(kDeepestManifest - 1))).saves.size(),
        2u);

    const std::string longText(1 << 20, 'x');
    const struct {
        const char* what;
        std::string format;
        std::string shown;
    } refused[] = {
        {"a list", nested(kDeepestManifest - 1, "1"), "[…]"},
        {"an object", "{\"a\": {\"b\": 1}}", "{…}"},
        {"a long text", "\"" + longText + "\"", "\"" + std::string(40, 'x') + "\"…"},
        {"a fraction", "1.5", "1.5"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        try {
            ManifestFromJson(withMember("\"format\": " + c.format));
            ADD_FAILURE() << "accepted";
        } catch (const ManifestError& error) {
            const std::string told = texts::English(error.text());
            EXPECT_NE(told.find(c.shown), std::string::npos) << told;
            EXPECT_LT(told.size(), 200u) << told;
        }
    }
}

// A manifest naming one save or one copy twice (as Windows compares names)
// is not one of ours: refused, so that no crafted set has one copy read, or
// one save restored, once for every entry.
TEST(Manifest, NamingOneFileTwiceIsRefused) {
    const struct {
        const char* what;
        const char* file;
        const char* copy;
        bool refused;
    } cases[] = {
        {"the same save", "SAVEDATA_000.n14", "other.bak", true},
        {"the same copy", "other.n14", "SAVEDATA_000.n14", true},
        {"the same save in another case", "savedata_000.N14", "other.bak", true},
        {"the same copy in another case", "other.n14", "SAVEDATA_000.N14", true},
        {"another save and copy", "other.n14", "other.bak", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Manifest m = sampleManifest();
        m.saves[1].file = c.file;
        m.saves[1].copy = c.copy;
        if (!c.refused) {
            EXPECT_EQ(ManifestFromJson(ManifestToJson(m)).saves.size(), 2u);
            continue;
        }
        try {
            ManifestFromJson(ManifestToJson(m));
            ADD_FAILURE() << "accepted";
        } catch (const ManifestError& error) {
            EXPECT_EQ(error.text().id, texts::MessageId::ManifestNamesTwice);
        }
    }
}

TEST(Manifest, PlainFileNames) {
    const struct {
        std::string name;
        bool plain;
    } cases[] = {
        {"SAVEDATA_000.n14", true},
        {"自动存档 1.N14", true},
        {".hidden.n14", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b.n14", false},
        {std::string("a\0b", 3), false},
        {"\xff\xfe.n14", false},  // not UTF-8: JSON cannot carry it
        {"\xe5\xad.n14", false},  // a character cut short
        // Separators and drive or stream colons of Windows paths, refused
        // on POSIX too, where they are ordinary characters of a name.
        {"a\\b.n14", false},
        {"c:x.n14", false},
        {"x.n14:stream", false},
        // Names Windows reads as another file or as a device, refused on
        // every system; near misses stay plain.
        {"SAVE.n14.", false},
        {"SAVE.n14 ", false},
        {"a\tb.n14", false},
        {"a\x1b[2J.n14", false},
        {"a\x7f.n14", false},
        {"CON", false},
        {"con.n14", false},
        {"Nul .txt", false},
        {"COM1.n14", false},
        {"lpt9", false},
        {"COM\xc2\xb9.n14", false},
        {"CONOUT$", false},
        {"SAVEDA~1.N14", false},
        {"LONGNA~12", false},
        {"CONSOLE.n14", true},
        {"COM10.n14", true},
        {"LPT0.n14", true},
        {"a.CON", true},
        {"SAVE~A.n14", true},
        {"SAVE~.n14", true},
        {"~1SAVE.n14", true},
        {"SAVE.n14~1", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;

    // A name on the plain list survives the manifest.
    Manifest m = sampleManifest();
    m.saves.resize(1);
    for (const auto& c : cases) {
        if (!c.plain) continue;
        m.saves[0].file = m.saves[0].copy = c.name;
        EXPECT_EQ(ManifestFromJson(ManifestToJson(m)).saves[0].copy, c.name);
    }
}

}  // namespace
}  // namespace tw::backup

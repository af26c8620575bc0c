// The JSON reports as scripts read them: valid UTF-8 whatever the paths hold,
// the documented keys in their order, null where there is nothing.
#include "cli/json_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sync/synchronise_save.h"
#include "tests/cli/json_schema.h"

namespace tw::cli {
namespace {

using Json = nlohmann::ordered_json;

// The keys come back in the order of the JSON text, because ordered_json keeps insertion order. A
// plain nlohmann::json would sort them by name and hide a moved key.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

TEST(JsonReport, KeysInOrderNullsAndTextsThatAreNotUtf8) {
    sync::RunReport report;
    report.outcome = sync::RunOutcome::Interrupted;
    report.saveDirectory = "/saves/存档";
    // The JSON parser refuses raw control characters inside a string, so the parse below already
    // fails if the newline, the tab or the byte 0x01 goes out unescaped.
    report.closing = "line\n\"quoted\"\t\x01";
    report.backupSet = "/saves/存档/Tarnwell-backups/20261214-113005Z";
    report.notReached = {"/saves/存档/SAVEDATA_002.n14"};

    sync::SaveResult changed;
    // A GBK file name is not UTF-8: each byte that is not comes out as \xHH,
    // the form --only takes back.
    changed.path = "/saves/\xB4\xE6.n14";
    changed.status = sync::SaveStatus::Synchronised;
    changed.texts.rewritten = 7;
    changed.texts.changed = 5;
    changed.texts.tooLong = 1;
    changed.scenarioPath = "/game/SCENARIO/sceda01.n14";
    changed.backupPath = report.backupSet + "/SAVEDATA_000.n14";
    sync::SaveResult tooShort;
    // 0xE5 announces a sequence of three bytes but only 0xAD follows, so neither byte is part of a
    // whole character and each is written out on its own.
    tooShort.path = "/saves/x\xE5\xAD";  // a sequence cut short
    tooShort.status = sync::SaveStatus::Skipped;
    tooShort.reason = "太短";
    // The list takes copies, so both results must be filled in before this line. Index 0 of the
    // report's saves is then the changed save and index 1 the skipped one.
    report.saves = {changed, tooShort};

    // Since j is const, a lookup cannot add a key. On a non-const Json, operator[] would insert a
    // null for a missing key, and the is_null checks would pass for a field that is absent.
    const Json j = Json::parse(JsonReport(report, 130));  // throws on invalid UTF-8
    // The lists are compared whole: an added, dropped or moved key fails here.
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{
                             "schemaVersion", "command", "outcome", "exitCode", "success", "dryRun",
                             "reason", "saveDirectory", "closingMessage", "error", "holder",
                             "backupSet", "notReached", "counts", "saves", "items"}));
    EXPECT_EQ(j["schemaVersion"], 1);
    EXPECT_EQ(j["command"], "sync");
    EXPECT_EQ(j["outcome"], "interrupted");
    EXPECT_EQ(j["exitCode"], 130);
    EXPECT_EQ(j["success"], false);
    // The sync, restore, backup set and end reports all have items, so a script can read any of
    // them the same way; in a sync report it repeats saves.
    EXPECT_EQ(j["saves"], j["items"]);
    EXPECT_EQ(j["closingMessage"], texts::Chinese(report.closing));
    EXPECT_EQ(j["backupSet"], report.backupSet);
    EXPECT_EQ(j["notReached"], Json(report.notReached));
    EXPECT_TRUE(j["error"].is_null());
    // One save is Synchronised and one Skipped, which makes the two ones; the path in notReached
    // counts nowhere, and a status that no save has still appears as 0. Two ordered_json objects
    // are equal only with their keys in the same order, so the order is checked too.
    EXPECT_EQ(j["counts"],
              (Json{{"synchronised", 1}, {"unchanged", 0}, {"skipped", 1}, {"failed", 0}}));

    const Json& first = j["saves"][0];
    EXPECT_EQ(keysOf(first), (std::vector<std::string>{
                                 "path", "status", "scenario", "scenarioFile", "backup",
                                 "textsRewritten", "textsChanged", "textsLeftAlone", "leftAlone",
                                 "unterminatedOld", "message", "reasonKey", "writeUnconfirmed"}));
    // The doubled backslashes are C++ escaping. In the parsed path each stray byte has become four
    // plain characters: 0xB4 reads as a backslash, x, B and 4.
    EXPECT_EQ(first["path"], "/saves/\\xB4\\xE6.n14");
    EXPECT_EQ(first["backup"], changed.backupPath);
    EXPECT_EQ(first["scenario"], changed.scenarioPath);
    EXPECT_EQ(first["textsRewritten"], 7);
    EXPECT_EQ(first["textsChanged"], 5);
    // Of the counters set above, tooLong is the one that goes into texts left alone, hence 1.
    EXPECT_EQ(first["textsLeftAlone"], 1);
    const Json& second = j["saves"][1];
    EXPECT_EQ(second["path"], "/saves/x\\xE5\\xAD");
    // Control characters stay exact, in JSON's own escapes.
    EXPECT_EQ(j["closingMessage"], texts::Chinese(report.closing));
    // The skipped save was given neither a backup nor a scenario path, and a path that was not set
    // is reported as null.
    EXPECT_TRUE(second["backup"].is_null());
    EXPECT_TRUE(second["scenario"].is_null());
    EXPECT_EQ(second["message"], "太短");
    EXPECT_TRUE(first["reasonKey"].is_null());
}

// A reason's key is the name of the text that says it, also when the text
// comes wrapped (a save's reason with its path taken out, pieces joined);
// the text beside it is Chinese whatever the user's language.
TEST(JsonReport, ReasonsCarryTheKeyOfTheirText) {
    using texts::Message;
    using texts::MessageId;
    const Message marker(MessageId::MarkerMissing, {"存档文件 /saves/a.n14"});
    // Each row pairs a reason with the key expected for it. A wrapper such as ReasonWithoutPath
    // gives the key of the message inside it, joined pieces give that of the piece with an id and
    // not of the plain newline before it, and a text without any id gives "Text".
    const struct {
        Message reason;
        std::string key;
    } cases[] = {
        {Message(MessageId::FolderBusy, {"x", "y"}), "FolderBusy"},
        {Message(MessageId::ReasonWithoutPath, {marker, "/saves/a.n14"}), "MarkerMissing"},
        {Message::joined({"\n", Message(MessageId::GameUnknown, {"z"})}), "GameUnknown"},
        {Message("plain"), "Text"},
    };
    for (const auto& c : cases) {
        // Command, outcome and exit code are the same for every row, so a difference in the key
        // can come only from the reason.
        const Json j = Json::parse(JsonEndReport({kJsonRestore, "folder-busy", 3, c.reason}));
        EXPECT_EQ(j["reason"]["key"], c.key);
        // The text is that of the whole reason, wrapper included, while the key above names the
        // inner message.
        EXPECT_EQ(j["reason"]["text"], texts::Chinese(c.reason));
        // With nothing to list, items is an empty array and not null, so a script can loop over it
        // without a check.
        EXPECT_EQ(j["items"], Json::array());
        EXPECT_EQ(j["command"], "restore");
    }
    // A usage error whose command line names no command.
    const Json none = Json::parse(JsonEndReport({"", "usage-error", 2, MessageId::CliNoCommand}));
    EXPECT_TRUE(none["command"].is_null());
    // A bare MessageId is enough as a reason: it converts to a message without arguments, and its
    // own name is the key.
    EXPECT_EQ(none["reason"]["key"], "CliNoCommand");

    // A save's reason: its key beside the Chinese message.
    sync::RunReport report;
    report.outcome = sync::RunOutcome::Completed;
    sync::SaveResult skipped;
    skipped.path = "/saves/a.n14";
    skipped.status = sync::SaveStatus::Skipped;
    // The reason takes the path as an argument, so skipped.path must be set before this line.
    skipped.reason = Message(MessageId::ReasonWithoutPath, {marker, skipped.path});
    report.saves = {skipped};
    const Json j = Json::parse(JsonReport(report, 1));
    EXPECT_EQ(j["items"][0]["reasonKey"], "MarkerMissing");
    // The reason of a single save stays with that save. The report's own reason is null here
    // although a save was skipped.
    EXPECT_TRUE(j["reason"].is_null());
}

TEST(JsonReport, RestoreAndBackupSets) {
    backup::RestoreReport restored;
    restored.setPath = "/saves/Tarnwell-backups/20261214-113005Z";
    // The copy paths are built from setPath, which therefore has to be filled in first.
    restored.saves = {
        {"/saves/a.n14", restored.setPath + "/a.n14", backup::RestoreStatus::Restored, ""},
        {"/saves/b.n14", restored.setPath + "/b.n14", backup::RestoreStatus::ChangedSince,
         texts::Message(texts::MessageId::RestoreChangedSince, {"/saves/b.n14"})}};
    // Only a.n14 gets a kept copy, and it lies in another set than the one restored from. For
    // b.n14 kept is null below.
    restored.saves[0].keptCopy = "/saves/Tarnwell-backups/20261214-113006Z/a.n14.bak";
    restored.keptIn = "/saves/Tarnwell-backups/20261214-113006Z";
    const Json r = Json::parse(JsonRestoreReport(restored, true, 1));
    EXPECT_EQ(r["set"], restored.setPath);
    EXPECT_EQ(r["keptIn"], restored.keptIn);
    EXPECT_EQ(r["saves"][0]["kept"], restored.saves[0].keptCopy);
    EXPECT_EQ(r["dryRun"], true);
    EXPECT_EQ(r["complete"], false);
    // The object is compared whole, key order and Chinese wording included, so a change to the
    // text of RestoreChangedSince must be made here as well.
    EXPECT_EQ(r["saves"][1], (Json{{"path", "/saves/b.n14"},
                                   {"copy", restored.setPath + "/b.n14"},
                                   {"status", "changed-since"},
                                   {"kept", nullptr},
                                   {"message",
                                    "存档在那次同步之后又被保存过，恢复会丢失新的进度，"
                                    "所以没有恢复：/saves/b.n14"},
                                   {"reasonKey", "RestoreChangedSince"},
                                   {"writeUnconfirmed", false}}));
    EXPECT_EQ(r["items"], r["saves"]);
    EXPECT_EQ(r["exitCode"], 1);

    // Only name, path and problem are known for this set. The fields left unset come out below as
    // null for time, madeBy and restoredFrom, and as 0 for saves and bytes.
    backup::BackupSetInfo unreadable;
    unreadable.name = "20261214-113005Z";
    unreadable.path = "/saves/Tarnwell-backups/20261214-113005Z";
    unreadable.problem = texts::Message(texts::MessageId::SetManifestUnreadable);
    backup::SetCheck check;
    check.problem = texts::Chinese(unreadable.problem);
    // The sets, as the bare array before schemaVersion 1 held them, are the
    // report's items.
    const Json sets =
        Json::parse(JsonBackupSets("/saves/Tarnwell-backups", {unreadable}, {check}))["items"];
    // Json::array keeps the outer list. Plain braces around a single object may collapse into that
    // object, depending on the compiler.
    EXPECT_EQ(sets, (Json::array({Json{{"folder", unreadable.name},
                                       {"path", unreadable.path},
                                       {"time", nullptr},
                                       {"saves", 0},
                                       {"bytes", 0},
                                       {"madeBy", nullptr},
                                       {"restoredFrom", nullptr},
                                       {"problem", "清单无法读取"},
                                       {"problemKey", "SetManifestUnreadable"},
                                       {"integrity",
                                        {{"state", "manifest-unreadable"},
                                         {"text", "清单无法读取"},
                                         {"damagedCopies", 0},
                                         {"unreadableCopies", 0}}}}})));
    EXPECT_EQ(Json::parse(JsonBackupSets("/saves/Tarnwell-backups", {}, {}))["items"],
              Json::array());
}

}  // namespace
}  // namespace tw::cli

namespace tw::cli {
namespace {

// Every place of the sync schema that lists the statuses (a save's status,
// the counts) lists exactly the statuses a result can have, in their order.
void collectStatusLists(const nlohmann::json& node, std::vector<nlohmann::json>& lists) {
    // Walks the schema depth first and appends to lists, which the caller passes in empty.
    // Anything that is neither object nor array ends the descent.
    if (node.is_object()) {
        for (const auto& [key, value] : node.items()) {
            // contains returns false on a value that is not an object, so a "status" that is plain
            // text is passed over without an exception.
            if (key == "status" && value.contains("enum")) lists.push_back(value["enum"]);
            if (key == "counts" && value.contains("required")) lists.push_back(value["required"]);
            // The descent goes on after a match too, so lists nested deeper are also found.
            collectStatusLists(value, lists);
        }
    } else if (node.is_array()) {
        for (const auto& value : node) collectStatusLists(value, lists);
    }
}

TEST(JsonReport, TheSchemaListsEveryStatusAndNoOther) {
    nlohmann::json names = nlohmann::json::array();
    for (const sync::SaveStatus status : sync::kSaveStatuses)
        names.push_back(sync::toString(status));
    std::vector<nlohmann::json> lists;
    collectStatusLists(tw::testing::readSchema(TW_JSON_SCHEMA_DIR "/sync.schema.json"), lists);
    // Without this the loop below would pass on an empty list and check nothing. Two is the least
    // expected: a save's status and the counts.
    ASSERT_GE(lists.size(), 2u) << "the schema names no status list";
    // JSON arrays compare element by element, so a new status needs the same position in each list
    // as in kSaveStatuses.
    for (const nlohmann::json& list : lists) EXPECT_EQ(list, names);
}

}  // namespace
}  // namespace tw::cli

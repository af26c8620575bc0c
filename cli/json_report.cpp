#include "cli/json_report.h"

#include <nlohmann/json.hpp>

#include "backup/backup_session.h"
#include "package/text_encoding.h"
#include "platform/platform.h"
#include "texts/message_keys.h"

namespace tw::cli {

namespace {

// Keys come out in the order they are added.
using Json = nlohmann::ordered_json;

// Every string of `json` valid UTF-8: a byte that is no UTF-8 (a name on a
// system that does not hold names as UTF-8) as \xHH, the form --only takes.
void validUtf8(Json& json) {
    if (json.is_string()) {
        json = package::shownBytes(json.get_ref<const std::string&>());
    } else if (json.is_structured()) {
        for (Json& inner : json) validUtf8(inner);
    }
}

std::string text(Json json) {
    validUtf8(json);
    return json.dump(2, ' ', false, Json::error_handler_t::strict) + "\n";
}

// A text (a path, a time, a name), or null when there is none.
Json textOrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

// A message in Chinese, or null when there is none.
Json chineseOrNull(const texts::Message& message) {
    return message.empty() ? Json(nullptr) : Json(texts::Chinese(message));
}

// A reason's stable key, or null when there is no reason.
Json keyOrNull(const texts::Message& reason) {
    return reason.empty() ? Json(nullptr) : Json(std::string(texts::KeyOf(reason)));
}

// {key, text}, or null when there is no reason.
Json reasonOrNull(const texts::Message& reason) {
    if (reason.empty()) return nullptr;
    return Json{{"key", std::string(texts::KeyOf(reason))}, {"text", texts::Chinese(reason)}};
}

// The other command that holds a save folder: its process id, its program's
// file name and since when (UTC), or null when it has not said.
Json holderOrNull(const platform::LockHolder& holder) {
    if (holder.program.empty()) return nullptr;
    return Json{{"pid", holder.processId},
                {"program", holder.program},
                {"since", backup::IsoUtcText(holder.since)}};
}

// The beginning every report shares; the command's own fields follow, and
// last its items (an empty array until the command fills it).
Json head(const std::string& command, const std::string& outcome, int exitCode, bool dryRun,
          const texts::Message& reason) {
    Json j;
    j["schemaVersion"] = kJsonSchemaVersion;
    j["command"] = textOrNull(command);
    j["outcome"] = outcome;
    j["exitCode"] = exitCode;
    j["success"] = exitCode == 0;
    j["dryRun"] = dryRun;
    j["reason"] = reasonOrNull(reason);
    return j;
}

// Items last: the fields of the command come first, whatever it adds later.
std::string withItems(Json j, Json items) {
    j["items"] = std::move(items);
    return text(j);
}

// Why a sync ended as it did; nothing for a run that handled every save.
texts::Message syncReason(const sync::RunReport& report) {
    switch (report.outcome) {
        case sync::RunOutcome::Completed:
            return {};
        case sync::RunOutcome::Declined:
            return texts::MessageId::CliCancelled;
        case sync::RunOutcome::StoppedByFileError:
            return report.errorReason;
        default:
            return report.closing;
    }
}

}  // namespace

std::string JsonEndReport(const JsonEnd& end) {
    Json j = head(end.command, end.outcome, end.exitCode, end.dryRun, end.reason);
    if (end.outcome == kJsonFolderBusy) j["holder"] = holderOrNull(end.holder);
    return withItems(std::move(j), Json::array());
}

std::string JsonReport(const sync::RunReport& report, int exitCode) {
    using sync::SaveStatus;
    Json j = head(kJsonSync, sync::toString(report.outcome), exitCode, report.dryRun,
                  syncReason(report));
    // Before schemaVersion 1 `success` was true for a completed run with no
    // save skipped or failed; it still is (exit code 0).
    j["saveDirectory"] = report.saveDirectory;
    j["closingMessage"] = texts::Chinese(report.closing);
    // The error's text for people in Chinese; the system's own words for
    // it apart, in the system's language, with its code.
    j["error"] = report.outcome == sync::RunOutcome::StoppedByFileError
                     ? Json{{"save", report.errorSavePath},
                            {"message", texts::Chinese(report.errorReason)},
                            {"systemText", textOrNull(report.errorSystemText)},
                            {"code", report.errorCode},
                            {"key", std::string(texts::KeyOf(report.errorReason))}}
                     : Json(nullptr);
    j["holder"] = report.outcome == sync::RunOutcome::FolderBusy ? holderOrNull(report.folderHolder)
                                                                 : Json(nullptr);
    j["backupSet"] = textOrNull(report.backupSet);
    j["notReached"] = report.notReached;
    Json& counts = j["counts"] = Json::object();
    for (const SaveStatus status : sync::kSaveStatuses) {
        counts[sync::toString(status)] = report.count(status);
    }
    Json saves = Json::array();
    for (const sync::SaveResult& s : report.saves) {
        saves.push_back(Json{
            {"path", s.path},
            {"status", sync::toString(s.status)},
            {"scenario", textOrNull(s.scenarioPath)},
            {"scenarioFile",
             s.scenarioPath.empty() ? Json(nullptr) : Json(platform::fileNameOf(s.scenarioPath))},
            {"backup", textOrNull(s.backupPath)},
            {"textsRewritten", s.texts.rewritten},
            {"textsChanged", s.texts.changed},
            {"textsLeftAlone", s.texts.leftAlone()},
            {"leftAlone",
             {{"tooLong", s.texts.tooLong},
              {"unterminatedSource", s.texts.unterminatedSource},
              {"noSource", s.texts.noSource}}},
            {"unterminatedOld", s.texts.unterminatedOld},
            {"message", texts::Chinese(s.reason)},
            {"reasonKey", keyOrNull(s.reason)},
            {"writeUnconfirmed", s.writeUnconfirmed},
        });
    }
    // `saves`, the array of the reports before schemaVersion 1, is kept
    // beside `items`, which holds the same.
    j["saves"] = saves;
    return withItems(std::move(j), std::move(saves));
}

std::string JsonRestoreReport(const backup::RestoreReport& report, bool dryRun, int exitCode) {
    Json j = head(kJsonRestore, "completed", exitCode, dryRun, {});
    j["set"] = report.setPath;
    j["complete"] = report.complete();
    j["summary"] = texts::Chinese(backup::RestoreSummaryText(report, dryRun));
    // The set this restore made of what it overwrote: restoring it undoes the restore.
    j["keptIn"] = textOrNull(report.keptIn);
    Json saves = Json::array();
    for (const backup::RestoredSave& s : report.saves) {
        saves.push_back(Json{{"path", s.savePath},
                             {"copy", s.copyPath},
                             {"status", backup::toString(s.status)},
                             {"kept", textOrNull(s.keptCopy)},
                             {"message", texts::Chinese(s.reason)},
                             {"reasonKey", keyOrNull(s.reason)},
                             {"writeUnconfirmed", s.writeUnconfirmed}});
    }
    j["saves"] = saves;
    return withItems(std::move(j), std::move(saves));
}

namespace {

Json integrityOf(const backup::SetCheck& check) {
    return Json{{"state", backup::toString(check.integrity)},
                {"text", texts::Chinese(backup::IntegrityMessage(check))},
                {"damagedCopies", check.damaged},
                {"unreadableCopies", check.unreadable}};
}

// One set of the list, as the bare array of the reports before
// schemaVersion 1 held it.
Json setItem(const backup::BackupSetInfo& set, const backup::SetCheck* check) {
    return Json{
        {"folder", set.name},
        {"path", set.path},
        {"time", textOrNull(set.created)},
        {"saves", set.saves},
        {"bytes", set.bytes},
        {"madeBy", set.problem.empty() ? Json(backup::toString(set.madeBy)) : Json(nullptr)},
        {"restoredFrom",
         set.madeBy == backup::SetMaker::Restore ? Json(set.restoredFrom) : Json(nullptr)},
        {"problem", chineseOrNull(set.problem)},
        {"problemKey", keyOrNull(set.problem)},
        {"integrity", check ? integrityOf(*check) : Json(nullptr)}};
}

}  // namespace

std::string JsonBackupSets(const std::string& backupFolder,
                           const std::vector<backup::BackupSetInfo>& sets,
                           const std::vector<backup::SetCheck>& checks) {
    Json j = head(kJsonBackups, "completed", 0, false, {});
    j["backupFolder"] = backupFolder;
    Json items = Json::array();
    for (std::size_t i = 0; i < sets.size(); ++i)
        items.push_back(setItem(sets[i], i < checks.size() ? &checks[i] : nullptr));
    return withItems(std::move(j), std::move(items));
}

std::string JsonBackupSetSaves(const std::string& setPath, const std::string& created,
                               const backup::SetInspection& inspection) {
    Json j = head(kJsonBackupsShow, "completed", 0, false, {});
    j["set"] = setPath;
    j["time"] = textOrNull(created);
    j["integrity"] = integrityOf(inspection.check);
    Json saves = Json::array();
    for (const backup::SaveOutlook& s : inspection.saves) {
        saves.push_back(Json{{"file", s.file},
                             {"copy", s.copy},
                             {"restore", backup::toString(s.outlook)},
                             {"text", texts::Chinese(backup::OutlookMessage(s.outlook))},
                             {"reason", chineseOrNull(s.reason)},
                             {"reasonKey", keyOrNull(s.reason)}});
    }
    j["saves"] = saves;
    return withItems(std::move(j), std::move(saves));
}

std::string JsonDeleteReport(const std::string& setPath, const backup::DeletedSet& deleted,
                             int exitCode) {
    Json j = head(kJsonBackupsDelete, "completed", exitCode, false, {});
    j["set"] = setPath;
    j["copiesRemoved"] = deleted.copiesRemoved;
    j["folderRemoved"] = deleted.folderRemoved;
    j["stayedIn"] = deleted.stayed.empty() ? Json(nullptr) : textOrNull(deleted.stayedIn);
    j["stayed"] = deleted.stayed;
    return withItems(std::move(j), Json::array());
}

std::string JsonAboutReport(const std::string& informationText, const std::string& version) {
    Json j = head(kJsonAbout, "completed", 0, false, {});
    j["informationText"] = informationText;
    j["version"] = version;
    return withItems(std::move(j), Json::array());
}

}  // namespace tw::cli

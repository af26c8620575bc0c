#include "cli/json_report.h"

#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace tw::cli {

namespace {

// Keys come out in the order they are added.
using Json = nlohmann::ordered_json;

std::string text(const Json& json) {
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// A path, or null when there is none.
Json pathOrNull(const std::string& path) { return path.empty() ? Json(nullptr) : Json(path); }

}  // namespace

std::string JsonReport(const sync::RunReport& report, bool dryRun) {
    using sync::SaveStatus;
    Json j;
    j["outcome"] = sync::toString(report.outcome);
    j["success"] = report.success;
    j["dryRun"] = dryRun;
    j["saveDirectory"] = report.saveDirectory;
    j["closingMessage"] = report.closingMessage;
    j["error"] = report.outcome == sync::RunOutcome::StoppedByFileError
                     ? Json{{"save", report.errorSavePath}, {"message", report.errorText}}
                     : Json(nullptr);
    j["backupSet"] = pathOrNull(report.backupSet);
    j["notReached"] = report.notReached;
    Json& counts = j["counts"] = Json::object();
    for (const SaveStatus status : {SaveStatus::Synchronised, SaveStatus::Unchanged,
                                    SaveStatus::Skipped, SaveStatus::Failed}) {
        counts[sync::toString(status)] = report.count(status);
    }
    Json& saves = j["saves"] = Json::array();
    for (const sync::SaveResult& s : report.saves) {
        saves.push_back(Json{
            {"path", s.path},
            {"status", sync::toString(s.status)},
            {"scenario", pathOrNull(s.scenarioPath)},
            {"scenarioFile",
             s.scenarioPath.empty() ? Json(nullptr) : Json(platform::fileNameOf(s.scenarioPath))},
            {"backup", pathOrNull(s.backupPath)},
            {"textsRewritten", s.texts.rewritten},
            {"textsChanged", s.texts.changed},
            {"textsLeftAlone", s.texts.leftAlone()},
            {"leftAlone",
             {{"tooLong", s.texts.tooLong},
              {"unterminatedSource", s.texts.unterminatedSource},
              {"noSource", s.texts.noSource}}},
            {"unterminatedOld", s.texts.unterminatedOld},
            {"message", s.message},
        });
    }
    return text(j);
}

std::string JsonRestoreReport(const backup::RestoreReport& report, bool dryRun) {
    Json j;
    j["set"] = report.setPath;
    j["dryRun"] = dryRun;
    j["complete"] = report.complete();
    j["summary"] = backup::RestoreSummary(report, dryRun);
    // The set this restore made of what it overwrote: restoring it undoes the restore.
    j["keptIn"] = pathOrNull(report.keptIn);
    Json& saves = j["saves"] = Json::array();
    for (const backup::RestoredSave& s : report.saves) {
        saves.push_back(Json{{"path", s.savePath},
                             {"copy", s.copyPath},
                             {"status", backup::toString(s.status)},
                             {"kept", pathOrNull(s.keptCopy)},
                             {"message", s.message}});
    }
    return text(j);
}

namespace {

Json integrityOf(const backup::SetCheck& check) {
    return Json{{"state", backup::toString(check.integrity)},
                {"text", backup::IntegrityText(check)},
                {"damagedCopies", check.damaged},
                {"unreadableCopies", check.unreadable}};
}

}  // namespace

std::string JsonBackupSets(const std::vector<backup::BackupSetInfo>& sets,
                           const std::vector<backup::SetCheck>& checks) {
    Json j = Json::array();
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const backup::BackupSetInfo& set = sets[i];
        j.push_back(
            Json{{"folder", set.name},
                 {"path", set.path},
                 {"time", set.created.empty() ? Json(nullptr) : Json(set.created)},
                 {"saves", set.saves},
                 {"bytes", set.bytes},
                 {"madeBy", set.problem.empty() ? Json(backup::toString(set.madeBy)) : Json(nullptr)},
                 {"restoredFrom", set.madeBy == backup::SetMaker::Restore ? Json(set.restoredFrom)
                                                                           : Json(nullptr)},
                 {"problem", set.problem.empty() ? Json(nullptr) : Json(set.problem)},
                 {"integrity", i < checks.size() ? integrityOf(checks[i]) : Json(nullptr)}});
    }
    return text(j);
}

std::string JsonBackupSetSaves(const std::string& setPath, const std::string& created,
                               const backup::SetInspection& inspection) {
    Json j;
    j["set"] = setPath;
    j["time"] = created.empty() ? Json(nullptr) : Json(created);
    j["integrity"] = integrityOf(inspection.check);
    Json& saves = j["saves"] = Json::array();
    for (const backup::SaveOutlook& s : inspection.saves) {
        saves.push_back(Json{{"file", s.file},
                             {"copy", s.copy},
                             {"restore", backup::toString(s.outlook)},
                             {"text", backup::OutlookText(s.outlook)},
                             {"reason", s.reason.empty() ? Json(nullptr) : Json(s.reason)}});
    }
    return text(j);
}

}  // namespace tw::cli

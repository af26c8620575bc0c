#include "sync/synchronise_save.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "backup/backup_session.h"
#include "backup/save_replacement.h"
#include "bytes/byte_reader.h"
#include "platform/platform.h"
#include "sync/block_marker.h"
#include "sync/codec_buffer.h"
#include "sync/loaded_scenario.h"
#include "sync/rewrite_save_texts.h"
#include "sync/save_job.h"
#include "sync/scenario_cache.h"

namespace tw::sync {

namespace {

// The save's prefix byte that names the scenario it was started from.
constexpr std::size_t kScenarioNumberOffset = 0x105;

std::string scenarioPath(const std::string& gameDirectory, unsigned number) {
    char name[16];
    (void)std::snprintf(name, sizeof name, "sceda%02u.n14", number);
    return gameDirectory + "SCENARIO" + platform::kSeparator + name;
}

using texts::Message;
using texts::MessageId;

SaveResult decided(const PreparedSave& prepared, SaveStatus status, Message reason) {
    SaveResult result;
    result.path = prepared.savePath;
    result.scenarioPath = prepared.scenarioPath;
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

ComputedSave finish(SaveResult result, SaveStatus status, Message reason = {}) {
    result.status = status;
    result.reason = std::move(reason);
    return ComputedSave{std::move(result), {}, std::nullopt};
}

platform::Sha256Digest digestOf(std::span<const std::span<const uint8_t>> parts) {
    platform::Sha256 hash;
    for (const auto part : parts) hash.update(part);
    return hash.finish();
}

}  // namespace

const char* toString(SaveStatus status) {
    switch (status) {
#define TW_STATUS_NAME(name, text) \
    case SaveStatus::name:         \
        return text;
        TW_SAVE_STATUSES(TW_STATUS_NAME)
#undef TW_STATUS_NAME
    }
    return "failed";
}

namespace {

// The decoded length the block header at `marker` announces (0 when the
// header is cut short), and the reason to refuse the file when it is more
// than a block may announce.
std::optional<texts::Message> decodedTooLarge(std::span<const uint8_t> image, std::size_t marker,
                                              texts::MessageId id, const std::string& path) {
    if (!fits(image, marker, kBlockHeaderSize)) return std::nullopt;
    const uint32_t announced = loadLe32(image, marker + 4);
    if (announced <= kLargestDecodedLength) return std::nullopt;
    return texts::Message(id, {path, texts::Message::number(announced),
                               texts::Message::number(kLargestDecodedLength)});
}

// Every length the codec's 32-bit arguments can carry.
static_assert(backup::kLargestSaveFile < std::numeric_limits<uint32_t>::max());
static_assert(backup::kLargestSaveFile >= kBlockHeaderSize + 2 * uint64_t{kLargestDecodedLength});

// Reads the save or scenario file at `path` into `bytes`. A file refused for
// its kind or its size fails the save, with its reason, and false is
// returned; the run goes on with the next save.
bool readRegularFile(const std::string& path, std::vector<uint8_t>& bytes, PreparedSave& prepared) {
    try {
        bytes = platform::readWholeFile(path, backup::kLargestSaveFile);
        return true;
    } catch (const platform::FileError& error) {
        if (!platform::isRefusedFile(error)) throw;
        prepared.decided = decided(prepared, SaveStatus::Failed, platform::errorText(error));
        return false;
    }
}

}  // namespace

PreparedSave PrepareSave(const std::string& savePath, const std::string& gameDirectory,
                         bool dryRun) {
    PreparedSave prepared;
    prepared.savePath = savePath;
    // A save that is a link is left as it is: the rename would put a file in
    // the link's place, and its attributes and times are another file's.
    if (platform::isLinkOrHardLinked(savePath)) {
        prepared.decided =
            decided(prepared, SaveStatus::Skipped, Message(MessageId::SaveIsLink, {savePath}));
        return prepared;
    }
    // The status as found: the backup copy keeps it, and the commit clears
    // the read-only attribute from it.
    if (!dryRun) prepared.status = platform::fileStatus(savePath);

    if (!readRegularFile(savePath, prepared.save, prepared)) return prepared;
    const std::vector<uint8_t>& save = prepared.save;
    if (save.size() <= kScenarioNumberOffset) {
        prepared.decided =
            decided(prepared, SaveStatus::Skipped,
                    Message(MessageId::SaveTooShort, {savePath, Message::number(save.size())}));
        return prepared;
    }

    // The scenario file is read for every save, so a file error reading it
    // stops this save whether or not an earlier save decoded it.
    prepared.scenarioPath = scenarioPath(gameDirectory, save[kScenarioNumberOffset]);
    if (!readRegularFile(prepared.scenarioPath, prepared.scenario, prepared)) return prepared;

    const auto saveMarkerAt = findBlockMarker(save);
    const bool saveMarker = saveMarkerAt.has_value();
    prepared.saveMarker = saveMarkerAt.value_or(0);
    const auto scenarioMarker = findBlockMarker(prepared.scenario);
    if (!saveMarker) prepared.missingMarkers.push_back(savePath);
    if (!scenarioMarker) prepared.missingMarkers.push_back(prepared.scenarioPath);
    if (!saveMarker || !scenarioMarker) {
        const Message inSave(MessageId::MarkerMissingInSave, {savePath});
        const Message inScenario(MessageId::MarkerMissingInScenario, {prepared.scenarioPath});
        const Message where = !saveMarker && !scenarioMarker
                                  ? Message(MessageId::MarkerMissingInBoth, {inSave, inScenario})
                                  : (!saveMarker ? inSave : inScenario);
        prepared.decided =
            decided(prepared, SaveStatus::Skipped, Message(MessageId::MarkerMissing, {where}));
        return prepared;
    }
    // Nothing is decoded, and no buffer sized, by a header claiming more than
    // any real file holds.
    for (const auto& tooLarge :
         {decodedTooLarge(save, *saveMarkerAt, MessageId::SaveDecodedTooLarge, savePath),
          decodedTooLarge(prepared.scenario, *scenarioMarker, MessageId::ScenarioDecodedTooLarge,
                          prepared.scenarioPath)}) {
        if (tooLarge) {
            prepared.decided = decided(prepared, SaveStatus::Skipped, *tooLarge);
            return prepared;
        }
    }
    // A marker found at offset 0 of a short file may lack the rest of its header.
    if (!fits(prepared.scenario, *scenarioMarker, kBlockHeaderSize)) {
        prepared.decided =
            decided(prepared, SaveStatus::Skipped,
                    Message(MessageId::ScenarioBlockTooShort, {prepared.scenarioPath}));
    }
    return prepared;
}

ComputedSave ComputeSave(const SaveJob& job, const LwCodec& codec, ScenarioCache& scenarios) {
    SaveResult result;
    result.path = job.savePath;
    result.scenarioPath = job.scenarioPath;
    if (!codec.bound()) {
        return finish(std::move(result), SaveStatus::Failed,
                      Message(MessageId::CodecNotLoaded, {job.savePath}));
    }
    const auto saveMarker = findBlockMarker(job.save);
    ScenarioFile& scenario = scenarios.find(job.scenarioPath, job.scenario);
    if (!saveMarker || !scenario.marker() ||
        !fits(scenario.image(), *scenario.marker(), kBlockHeaderSize)) {
        // PrepareSave decides these; a job that holds one anyway is refused.
        return finish(std::move(result), SaveStatus::Skipped,
                      Message(MessageId::MarkerMissingInSavePath, {job.savePath}));
    }

    // PrepareSave refuses these too; the codec is never asked to decode them.
    for (const auto& tooLarge :
         {decodedTooLarge(job.save, *saveMarker, MessageId::SaveDecodedTooLarge, job.savePath),
          decodedTooLarge(scenario.image(), *scenario.marker(), MessageId::ScenarioDecodedTooLarge,
                          job.scenarioPath)}) {
        if (tooLarge) return finish(std::move(result), SaveStatus::Skipped, *tooLarge);
    }

    const LoadedScenario& loaded = scenario.load(codec);
    if (loaded.state() != LoadedScenario::State::Ready) {
        const SaveStatus why = loaded.state() == LoadedScenario::State::CodecFailed
                                   ? SaveStatus::Failed
                                   : SaveStatus::Skipped;
        return finish(std::move(result), why, loaded.problem(job.scenarioPath));
    }

    const auto saveBlock = job.save.subspan(*saveMarker);
    const uint32_t encoderStartLength = loadLe32(saveBlock, 8);
    CodecResult decoded = decodeBlock(codec, saveBlock);
    if (decoded.fault == CodecFault::NoBuffer) {
        return finish(std::move(result), SaveStatus::Failed,
                      Message(MessageId::SaveDecodeFailed, {job.savePath}));
    }
    if (decoded.fault == CodecFault::WrongLength) {
        return finish(
            std::move(result), SaveStatus::Failed,
            Message(MessageId::SaveDecodedLength, {job.savePath, Message::number(decoded.length),
                                                   Message::number(loadLe32(saveBlock, 4))}));
    }

    // The decoded save is rewritten in place; the rewrite tells whether any
    // byte changed, so no copy of the decoded data is kept for that.
    const std::span<const uint8_t> rewritten = decoded.buffer.bytes();
    const RewriteOutcome rewrite =
        RewriteSaveTexts(decoded.buffer.mutableBytes(), loaded.names(), loaded.decoded());
    result.texts = rewrite.texts;
    if (!rewrite.regularEnd) {
        return finish(std::move(result), SaveStatus::Skipped,
                      Message(MessageId::SaveStreamEnds, {job.savePath}));
    }
    if (!rewrite.changed) return finish(std::move(result), SaveStatus::Unchanged);

    CodecResult encoded = encodeBlock(codec, rewritten, encoderStartLength);
    if (encoded.fault != CodecFault::None) {
        return finish(std::move(result), SaveStatus::Failed,
                      Message(MessageId::SaveEncodeFailed, {job.savePath}));
    }
    // The new block must be one that the next run finds and decodes back to
    // exactly the data just written.
    const std::span<const uint8_t> newBlock = encoded.buffer.bytes();
    bool roundTrips =
        fits(newBlock, 0, kBlockHeaderSize) &&
        std::equal(std::begin(kBlockMarker), std::end(kBlockMarker), newBlock.begin());
    if (roundTrips) {
        const CodecResult check = decodeBlock(codec, newBlock);
        roundTrips =
            check.fault == CodecFault::None && std::ranges::equal(check.buffer.bytes(), rewritten);
    }
    if (!roundTrips) {
        return finish(std::move(result), SaveStatus::Failed,
                      Message(MessageId::SaveRoundTripFailed, {job.savePath}));
    }

    // The next run looks for the marker no closer than 256 bytes to the end
    // of the file: a new block too short for that would leave a save that
    // Tarnwell no longer reads.
    if (!markerIsSearched(*saveMarker, *saveMarker + newBlock.size())) {
        return finish(std::move(result), SaveStatus::Failed,
                      Message(MessageId::SaveNewBlockTooShort,
                              {job.savePath, Message::number(newBlock.size()),
                               Message::number(*saveMarker)}));
    }

    ComputedSave computed = finish(std::move(result), SaveStatus::Synchronised);
    computed.newBlock.assign(newBlock.begin(), newBlock.end());
    if (job.digests) {
        // Without the system's SHA-256 the result goes without digests: the
        // backup copy then tries again and fails that save with the reason.
        try {
            const std::span<const uint8_t> written[] = {job.save.first(*saveMarker), newBlock};
            computed.digests = SaveDigests{digestOf({&job.save, 1}), digestOf(written)};
        } catch (const platform::FileError&) {
            computed.digests.reset();
        }
    }
    return computed;
}

namespace {

// What a synchronised save is written as: only the raw prefix of the save's
// image, then the new block.
std::array<std::span<const uint8_t>, 2> writtenParts(const PreparedSave& prepared,
                                                     const ComputedSave& computed) {
    return {std::span<const uint8_t>(prepared.save).first(prepared.saveMarker),
            std::span<const uint8_t>(computed.newBlock)};
}

// What the backup copy of a synchronised save keeps and its manifest entry
// records; `parts` (writtenParts) must outlive it.
backup::SaveToKeep saveToKeep(const PreparedSave& prepared, const ComputedSave& computed,
                              std::span<const std::span<const uint8_t>> parts) {
    backup::SaveToKeep save{prepared.savePath, prepared.save,
                            prepared.status.value_or(platform::FileStatus{}), parts,
                            prepared.scenarioPath};
    if (computed.digests) {
        save.oldDigest = computed.digests->old;
        save.writtenDigest = computed.digests->written;
    }
    return save;
}

}  // namespace

backup::CopyInSet CopySaveAhead(const PreparedSave& prepared, const ComputedSave& computed,
                                const backup::BackupSession& backups) {
    const auto parts = writtenParts(prepared, computed);
    return backups.copy(saveToKeep(prepared, computed, parts));
}

SaveResult CommitSave(const PreparedSave& prepared, ComputedSave computed, bool dryRun,
                      backup::BackupSession* backups, MarkerReporter& reporter,
                      backup::CopyOutcome* copiedAhead) {
    SaveResult result = std::move(computed.result);
    const bool replacing = result.status == SaveStatus::Synchronised && !dryRun;
    // A read-only save becomes writable; its other attributes (a cloud
    // client's pinned or offline, not indexed, compressed, ...) and its time
    // stamps stay as they were. A save about to be replaced keeps its status
    // until its backup copy is made, so a failed backup leaves it as it was.
    if (!replacing && prepared.status)
        result.readOnlyCleared =
            backup::ClearReadOnly(prepared.savePath, *prepared.status, prepared.save);
    for (const std::string& file : prepared.missingMarkers) reporter.reportMissingMarker(file);
    if (!replacing) return result;

    const auto parts = writtenParts(prepared, computed);
    backup::SaveToReplace replace;
    replace.save = saveToKeep(prepared, computed, parts);
    replace.found = prepared.status.has_value();
    replace.newStatus = replace.save.status;
    replace.keepIn = backups;
    replace.copiedAhead = copiedAhead;
    const backup::SaveReplaced replaced = backup::ReplaceKeepingOldBytes(replace);
    result.readOnlyCleared = replaced.readOnlyCleared;
    switch (replaced.outcome) {
        case backup::ReplaceOutcome::Replaced:
            break;
        case backup::ReplaceOutcome::Changed: {
            // It keeps the newer play, and no set names a rewrite of it.
            result.status = SaveStatus::Failed;
            const Message reason(MessageId::SaveChangedDuringRun, {prepared.savePath});
            result.reason = replaced.withdrawalNote.empty()
                                ? reason
                                : Message::joined({reason, "\n", replaced.withdrawalNote});
            return result;
        }
        case backup::ReplaceOutcome::NotKept:
            result.status = SaveStatus::Failed;
            result.reason = Message(MessageId::SaveBackupFailed,
                                    {prepared.savePath, platform::errorText(*replaced.notKept)});
            return result;
    }
    result.backupPath = replaced.keptCopy;
    // Synchronised all the same: the save holds its new bytes, and its copy
    // stays in the set. The player is told it may not survive a power loss.
    if (replaced.unconfirmed) {
        result.writeUnconfirmed = true;
        result.reason = Message(MessageId::SaveWrittenUnconfirmed,
                                {prepared.savePath, platform::errorText(*replaced.unconfirmed)});
    }
    return result;
}

}  // namespace tw::sync

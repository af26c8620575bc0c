#include "sync/synchronise_save.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "sync/block_marker.h"
#include "sync/byte_order.h"
#include "sync/codec_buffer.h"
#include "sync/loaded_scenario.h"
#include "sync/rewrite_save_texts.h"
#include "sync/scenario_cache.h"

namespace tw::sync {

namespace {

// The save's prefix byte that names the scenario it was started from.
constexpr std::size_t kScenarioNumberOffset = 0x105;
// Attributes kept when the save's status is written back: read-only and
// everything above archive are cleared.
constexpr uint32_t kKeptAttributes = 0x3E;

std::string scenarioPath(const std::string& gameDirectory, unsigned number) {
    char name[16];
    std::snprintf(name, sizeof name, "sceda%02u.n14", number);
    return gameDirectory + "SCENARIO" + platform::kSeparator + name;
}

SaveResult finish(SaveResult result, SaveStatus status, std::string message = {}) {
    result.status = status;
    result.message = std::move(message);
    return result;
}

}  // namespace

const char* toString(SaveStatus status) {
    switch (status) {
        case SaveStatus::Synchronised:
            return "synchronised";
        case SaveStatus::Unchanged:
            return "unchanged";
        case SaveStatus::Skipped:
            return "skipped";
        case SaveStatus::Failed:
            return "failed";
    }
    return "failed";
}

SaveResult SynchroniseSave(const std::string& savePath, const SyncSettings& settings,
                           UserInterface& ui) {
    SaveResult result;
    result.path = savePath;
    const LwCodec& codec = settings.codec;
    if (!codec.bound()) {
        return finish(
            std::move(result), SaveStatus::Failed,
            "the codec library is not loaded, so save file " + savePath + " cannot be decoded");
    }

    // A read-only save becomes writable; its other attributes and its time
    // stamps stay as they were.
    platform::FileStatus status;
    if (!settings.dryRun) {
        status = platform::fileStatus(savePath);
        status.attributes &= kKeptAttributes;
        platform::setFileStatus(savePath, status);
    }

    std::vector<uint8_t> save = platform::readWholeFile(savePath);
    if (save.size() <= kScenarioNumberOffset) {
        return finish(std::move(result), SaveStatus::Skipped,
                      "save file " + savePath + " holds only " + std::to_string(save.size()) +
                          " bytes, too few to name its scenario");
    }
    if (save.size() > std::numeric_limits<uint32_t>::max()) {
        return finish(std::move(result), SaveStatus::Skipped,
                      "save file " + savePath + " is larger than 4 GiB");
    }

    // The scenario file is read for every save, so a file error reading it
    // stops this save whether or not an earlier save decoded it.
    const std::string scenarioFile =
        scenarioPath(settings.gameDirectory, save[kScenarioNumberOffset]);
    std::optional<ScenarioFile> ownScenario;
    ScenarioFile& scenario =
        settings.scenarios
            ? settings.scenarios->find(scenarioFile, platform::readWholeFile(scenarioFile))
            : ownScenario.emplace(platform::readWholeFile(scenarioFile));

    const auto saveMarker = findBlockMarker(save);
    const auto& scenarioMarker = scenario.marker();
    if (!saveMarker) ui.reportMissingMarker(savePath);
    if (!scenarioMarker) ui.reportMissingMarker(scenarioFile);
    if (!saveMarker || !scenarioMarker) {
        std::string message = "no block marker in ";
        if (!saveMarker) message += "save file " + savePath;
        if (!saveMarker && !scenarioMarker) message += " nor in ";
        if (!scenarioMarker) message += "scenario file " + scenarioFile;
        return finish(std::move(result), SaveStatus::Skipped, std::move(message));
    }
    if (scenario.size() > std::numeric_limits<uint32_t>::max()) {
        return finish(std::move(result), SaveStatus::Skipped,
                      "scenario file " + scenarioFile + " is larger than 4 GiB");
    }
    // A marker found at offset 0 of a short file may lack the rest of its header.
    if (!fits(scenario.image(), *scenarioMarker, kBlockHeaderSize)) {
        return finish(
            std::move(result), SaveStatus::Skipped,
            "the block of scenario file " + scenarioFile + " is shorter than its 12-byte header");
    }

    const LoadedScenario& loaded = scenario.load(codec);
    if (loaded.state() != LoadedScenario::State::Ready) {
        const SaveStatus why = loaded.state() == LoadedScenario::State::CodecFailed
                                   ? SaveStatus::Failed
                                   : SaveStatus::Skipped;
        return finish(std::move(result), why, loaded.problem(scenarioFile));
    }
    // A scenario used by this save alone needs its file image no longer.
    if (ownScenario) ownScenario->dropImage();

    const auto saveBlock = std::span<const uint8_t>(save).subspan(*saveMarker);
    const uint32_t encoderStartLength = loadLe32(saveBlock, 8);
    CodecResult decoded = decodeBlock(codec, saveBlock);
    if (decoded.fault == CodecFault::NoBuffer) {
        return finish(std::move(result), SaveStatus::Failed,
                      "the codec could not decode the block of save file " + savePath);
    }
    if (decoded.fault == CodecFault::WrongLength) {
        return finish(std::move(result), SaveStatus::Failed,
                      "the codec decoded " + std::to_string(decoded.length) +
                          " bytes from save file " + savePath + " where its block announces " +
                          std::to_string(loadLe32(saveBlock, 4)));
    }
    // Only the raw prefix of the save's image is written back.
    save.resize(*saveMarker);
    save.shrink_to_fit();

    // The decoded save is rewritten in place; the rewrite tells whether any
    // byte changed, so no copy of the decoded data is kept for that.
    const std::span<const uint8_t> rewritten = decoded.buffer.bytes();
    const RewriteOutcome rewrite =
        RewriteSaveTexts(decoded.buffer.mutableBytes(), loaded.names(), loaded.decoded());
    result.texts = rewrite.texts;
    if (!rewrite.regularEnd) {
        return finish(std::move(result), SaveStatus::Skipped,
                      "the decoded data of save file " + savePath +
                          " ends before its sections do; its layout is not understood");
    }
    if (!rewrite.changed) return finish(std::move(result), SaveStatus::Unchanged);
    // The scenario's texts are copied; one used by this save alone is freed
    // before the encoder and the check below need memory of their own.
    ownScenario.reset();

    CodecResult encoded = encodeBlock(codec, rewritten, encoderStartLength);
    if (encoded.fault != CodecFault::None) {
        return finish(std::move(result), SaveStatus::Failed,
                      "the codec could not encode the new data of save file " + savePath);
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
                      "the codec's new block for save file " + savePath +
                          " does not decode back to the rewritten data");
    }

    // The next run looks for the marker no closer than 256 bytes to the end
    // of the file: a new block too short for that would leave a save that
    // Tarnwell no longer reads.
    if (!markerIsSearched(*saveMarker, *saveMarker + newBlock.size())) {
        return finish(std::move(result), SaveStatus::Failed,
                      "the codec's new block for save file " + savePath + " is only " +
                          std::to_string(newBlock.size()) +
                          " bytes long, too short for its block marker to be found after the " +
                          std::to_string(*saveMarker) + "-byte prefix");
    }

    if (!settings.dryRun) {
        const std::array<std::span<const uint8_t>, 2> parts = {std::span<const uint8_t>(save),
                                                               newBlock};
        platform::replaceFileAtomically(savePath, parts, status);
    }
    return finish(std::move(result), SaveStatus::Synchronised);
}

}  // namespace tw::sync

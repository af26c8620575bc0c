// SynchroniseSave (tests/support) end to end with lwcodec, on files in a
// folder of its own.
// Input: one flags byte, then the save part, the separator and the scenario
// part. Flags: 1 = the save part is a 0x110-byte prefix and decoded data that
// is encoded into the save's block; 2 = the scenario part is decoded data
// that is encoded into the scenario file; 4 = dry run; 8 = read-only save.
// Without flags 1 and 2 the parts are the files as they are.
//
// Afterwards the save is either unchanged byte for byte, or it keeps its
// prefix and its block decodes to the original decoded data with the
// scenario's texts written over it (same length); it changes only when the
// result says it was synchronised and the run was not a dry run; no other
// file is left in the save folder.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/platform.h"
#include "sync/block_marker.h"
#include "sync/codec_buffer.h"
#include "sync/collect_scenario_texts.h"
#include "sync/rewrite_save_texts.h"
#include "sync/synchronise_save.h"
#include "tests/codec/bound_codec.h"
#include "tests/support/synchronise_save.h"

using namespace tw;

namespace {

constexpr std::size_t kPrefixSize = 0x110;
constexpr std::size_t kScenarioNumberOffset = 0x105;

class QuietUi : public sync::MarkerReporter {
  public:
    void reportMissingMarker(const std::string&) override {}
};

struct Setup {
    std::unique_ptr<platform::Library> library;
    sync::LwCodec codec;
    std::filesystem::path root;
    std::filesystem::path scenarioFolder;
    std::filesystem::path saveFolder;
};

// The folder of this process's files. Never destroyed, so that the clean-up
// at exit can still read it.
const std::filesystem::path& scratchRoot() {
    static const auto* root =
        new std::filesystem::path(std::filesystem::temp_directory_path() /
                                  ("tarnwell-fuzz-sync-" + std::to_string(getpid())));
    return *root;
}

const Setup& setup() {
    static const Setup s = [] {
        Setup s;
        tw::testing::BoundCodec bound = tw::testing::loadLwCodec();
        s.library = std::move(bound.library);
        s.codec = bound.codec;
        if (!s.codec.bound()) std::abort();
        s.root = scratchRoot();
        s.scenarioFolder = s.root / "game" / "SCENARIO";
        s.saveFolder = s.root / "saves";
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchRoot(), ignored);
        });
        return s;
    }();
    return s;
}

std::vector<uint8_t> encoded(const sync::LwCodec& codec, std::span<const uint8_t> data) {
    const sync::CodecResult block = sync::encodeBlock(codec, data, 0);
    if (!block.buffer) return {};
    return {block.buffer.bytes().begin(), block.buffer.bytes().end()};
}

void writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    TW_FUZZ_CHECK(out.good());
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The decoded data of a game data file's block, when it has one that
// lwcodec decodes.
std::optional<std::vector<uint8_t>> decodedData(const sync::LwCodec& codec,
                                                std::span<const uint8_t> file) {
    const auto marker = sync::findBlockMarker(file);
    if (!marker || file.size() - *marker < sync::kBlockHeaderSize) return std::nullopt;
    const sync::CodecResult decoded = sync::decodeBlock(codec, file.subspan(*marker));
    if (decoded.fault != sync::CodecFault::None) return std::nullopt;
    return std::vector<uint8_t>(decoded.buffer.bytes().begin(), decoded.buffer.bytes().end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Setup& s = setup();
    const uint8_t flags = data[0];
    const auto [savePart, scenarioPart] = fuzz::splitInput({data + 1, size - 1});

    std::vector<uint8_t> save;
    if (flags & 1) {
        save.assign(kPrefixSize, 0);
        std::copy_n(savePart.begin(), std::min(savePart.size(), kPrefixSize), save.begin());
        const std::vector<uint8_t> block =
            encoded(s.codec, savePart.subspan(std::min(savePart.size(), kPrefixSize)));
        save.insert(save.end(), block.begin(), block.end());
    } else {
        save.assign(savePart.begin(), savePart.end());
    }
    std::vector<uint8_t> scenario;
    if (flags & 2) {
        scenario = encoded(s.codec, scenarioPart);
    } else {
        scenario.assign(scenarioPart.begin(), scenarioPart.end());
    }

    std::filesystem::remove_all(s.root);
    std::filesystem::create_directories(s.scenarioFolder);
    std::filesystem::create_directories(s.saveFolder);
    const unsigned number = save.size() > kScenarioNumberOffset ? save[kScenarioNumberOffset] : 0;
    char scenarioName[16];
    std::snprintf(scenarioName, sizeof scenarioName, "sceda%02u.n14", number);
    writeFile(s.scenarioFolder / scenarioName, scenario);
    const std::filesystem::path savePath = s.saveFolder / "fuzz.n14";
    writeFile(savePath, save);
    if (flags & 8) ::chmod(savePath.c_str(), 0444);

    sync::SyncSettings settings;
    settings.codec = s.codec;
    settings.gameDirectory = (s.root / "game").string() + platform::kSeparator;
    settings.dryRun = (flags & 4) != 0;
    QuietUi ui;
    std::optional<sync::SaveResult> result;
    try {
        result = tw::testing::SynchroniseSave(savePath.string(), settings, ui);
    } catch (const platform::FileError&) {
        // A file error leaves the save as it was (checked below).
    }

    // Nothing but the save is left in its folder.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(s.saveFolder)) {
        TW_FUZZ_CHECK(entry.path().filename() == "fuzz.n14");
        ++files;
    }
    TW_FUZZ_CHECK(files == 1);

    const std::vector<uint8_t> after = readFile(savePath);
    const bool synchronised = result && result->status == sync::SaveStatus::Synchronised;
    if (!synchronised || settings.dryRun) {
        TW_FUZZ_CHECK(after == save);
        return 0;
    }
    TW_FUZZ_CHECK(after != save);

    // The prefix before the block is kept; the new block decodes to the old
    // decoded data with the scenario's texts written over it.
    const auto marker = sync::findBlockMarker(save);
    TW_FUZZ_CHECK(marker.has_value());
    TW_FUZZ_CHECK(after.size() >= *marker);
    TW_FUZZ_CHECK(std::equal(save.begin(), save.begin() + static_cast<std::ptrdiff_t>(*marker),
                             after.begin()));
    // The next run finds the block where it was.
    TW_FUZZ_CHECK(sync::findBlockMarker(after) == marker);
    const auto before = decodedData(s.codec, save);
    const auto now = decodedData(s.codec, after);
    const auto scenarioData = decodedData(s.codec, scenario);
    TW_FUZZ_CHECK(before && now && scenarioData);
    TW_FUZZ_CHECK(now->size() == before->size());
    sync::NameTables names;
    TW_FUZZ_CHECK(sync::CollectScenarioTexts(*scenarioData, names));
    std::vector<uint8_t> expected = *before;
    sync::RewriteSaveTexts(expected, names, *scenarioData);
    TW_FUZZ_CHECK(*now == expected);
    return 0;
}

// Demo data for Tarnwell: a game folder with scenario files and a save folder
// whose saves were started from those scenarios but still carry older texts.
// Everything is generated from a seed, so the same seed gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw::demo {

// How large the decoded streams are: Full gives streams of a few megabytes,
// Small a few tens of kilobytes for quick tests.
enum class Scale { Full, Small };

// Encodes decoded game data into a complete block ("LWC\x1a", header, stream)
// through the codec library the tool is linked with.
std::vector<uint8_t> EncodeBlock(const std::vector<uint8_t>& decoded);

// The text fields of a scenario, per section type, in stream order: what the
// scenario walk collects.
struct ScenarioTexts {
    std::vector<std::vector<uint8_t>> byType[18];
};

struct SaveKind {
    bool upToDate = false;  // every text already equals the scenario's
};

class ScenarioGenerator {
  public:
    ScenarioGenerator(int number, Scale scale, uint32_t seed);

    int number() const { return number_; }
    // The decoded scenario stream.
    const std::vector<uint8_t>& stream() const { return stream_; }
    // A whole scenario file: a short raw prefix and the encoded block.
    std::vector<uint8_t> scenarioFile() const;

    // The decoded stream of a save started from this scenario. Unless
    // `upToDate`, most of its texts are older ones of other lengths.
    // `changedFields` receives how many text fields differ from the scenario.
    std::vector<uint8_t> saveStream(bool upToDate, uint32_t seed, uint32_t* changedFields,
                                    uint32_t* textFields) const;
    // A whole save file: a raw prefix holding the scenario number at 0x105,
    // then the encoded block.
    std::vector<uint8_t> saveFile(const std::vector<uint8_t>& saveStream, uint32_t seed) const;

  private:
    struct Section {
        uint32_t type;
        uint32_t count;
        std::vector<uint8_t> body;  // count dword included for counted types
    };
    int number_;
    Scale scale_;
    std::vector<Section> sections_;
    ScenarioTexts texts_;
    std::vector<uint8_t> stream_;
};

// A save file with a raw prefix (scenario number at 0x105) and no block
// marker anywhere.
std::vector<uint8_t> SaveFileWithoutMarker(int scenarioNumber, uint32_t seed);

struct DemoSave {
    std::string name;
    int scenario = 0;
    std::string kind;  // "old texts", "up to date", "no block marker", ...
    uint32_t textFields = 0;
    uint32_t changedFields = 0;
    bool readOnly = false;
};

struct DemoSummary {
    std::string gameDirectory;
    std::string saveDirectory;
    std::vector<int> scenarios;
    std::vector<uint64_t> scenarioStreamSizes;
    std::vector<DemoSave> saves;
};

// Writes OUTDIR/game (NOBU14.exe placeholder, SCENARIO/scedaNN.n14) and
// OUTDIR/saves. The folders are created; existing files are replaced.
DemoSummary WriteDemo(const std::string& outDirectory, Scale scale, uint32_t seed);

}  // namespace tw::demo

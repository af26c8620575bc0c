// Scenario files as the saves of one run see them. Every save reads the file
// that it names; a scenario whose bytes equal those read for an earlier save
// is decoded and walked once, and later saves share its texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sync/loaded_scenario.h"
#include "sync/lw_codec.h"

namespace tw::sync {

// One scenario file image with its block marker and, once asked for, its
// decoded block and texts.
class ScenarioFile {
  public:
    explicit ScenarioFile(std::vector<uint8_t> image);

    std::span<const uint8_t> image() const { return image_; }
    std::size_t size() const { return image_.size(); }
    const std::optional<std::size_t>& marker() const { return marker_; }

    // The decoded block and its texts, decoded on first use. A codec failure
    // is not kept: the next use asks the codec again, as a fresh read would.
    // Needs the image, a marker and a whole block header.
    const LoadedScenario& load(const LwCodec& codec);

  private:
    std::vector<uint8_t> image_;
    std::optional<std::size_t> marker_;
    std::optional<LoadedScenario> loaded_;
};

// The scenario files one run has read, keyed by path. Serves one codec: the
// decoded blocks came from it.
class ScenarioCache {
  public:
    // At most this many scenarios are kept; the least recently used goes
    // first. A run's saves come from a handful of scenarios.
    static constexpr std::size_t kCapacity = 8;

    // The scenario at `path` as just read into `image`. When the bytes equal
    // those kept for the path, the kept scenario (with its decoded block, if
    // any) is returned; otherwise a copy of `image` replaces it.
    ScenarioFile& find(const std::string& path, std::span<const uint8_t> image);

    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        std::string path;
        ScenarioFile file;
    };
    std::list<Entry> entries_;  // most recently used first
};

}  // namespace tw::sync

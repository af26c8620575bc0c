// The small demo of tools/demo written by the test itself: a game folder
// and a save folder of a few tens of kilobytes per save, and the settings of
// a run over them.
#pragma once

#include <cstdint>
#include <filesystem>

#include "demo_data.h"
#include "linked_lwcodec.h"
#include "sync/synchronise_save.h"

namespace tw::testing {

struct DemoFolders {
    std::filesystem::path game, saves;
};

// Writes the small demo under `root` (root/game, root/saves).
inline DemoFolders writeSmallDemo(const std::filesystem::path& root, uint32_t seed = 14) {
    const demo::DemoSummary summary = demo::WriteDemo(root.string(), demo::Scale::Small, seed);
    return {summary.gameDirectory, summary.saveDirectory};
}

// A run's settings with the game folder `game`: the codec linked into the
// test, and a backup set kept.
inline sync::SyncSettings demoRunSettings(const std::filesystem::path& game) {
    sync::SyncSettings settings;
    settings.codec = demo::LinkedLwCodec();
    settings.gameDirectory = game.string() + "/";
    settings.makeBackups = true;
    return settings;
}

}  // namespace tw::testing

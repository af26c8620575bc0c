// The manifest of a backup set: which saves it holds, the size and SHA-256 of
// each save's old bytes and of the bytes the run wrote, the scenario file the
// new texts came from, and the status the save had. JSON, UTF-8.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "texts/message.h"

namespace tw::backup {

struct ManifestEntry {
    std::string file;  // the save's file name in the save folder
    std::string copy;  // the copy's file name in the set folder
    uint64_t size = 0;
    std::string sha256;  // of the old bytes, lower-case hex
    uint64_t writtenSize = 0;
    std::string writtenSha256;    // of the bytes the run wrote
    std::string scenario;         // full path of the scenario file used
    platform::FileStatus status;  // the save's attributes and time stamps as found
};

// What made a set. A run keeps the saves it rewrites; a restore keeps the
// saves it overwrites, so that it can be undone like a run. Manifests
// written before restores kept anything say nothing, and were made by runs.
enum class SetMaker { Run, Restore };

const char* toString(SetMaker maker);  // "run", "restore"

struct Manifest {
    std::string created;        // ISO 8601 UTC, "2026-12-14T11:30:05Z"
    std::string saveDirectory;  // the save folder as the run named it
    SetMaker madeBy = SetMaker::Run;
    // For a set a restore made: the name of the set that restore put back.
    std::string restoredFrom;
    std::vector<ManifestEntry> saves;
};

// what() is the reason in Chinese; text() the same in either language.
class ManifestError : public std::runtime_error {
  public:
    explicit ManifestError(texts::Message reason)
        : std::runtime_error(texts::Chinese(reason)), reason_(std::move(reason)) {}
    const texts::Message& text() const noexcept { return reason_; }

  private:
    texts::Message reason_;
};

// A name the manifest can carry and a restore accepts: valid UTF-8, not empty,
// not "." or "..", without a NUL and without a separator (on Windows also
// without '\\' or a drive or stream colon), so that it always names a file
// directly inside its folder. Nor any name Windows would take to mean another
// file than the one it spells, on every system alike (a set may be read
// where it was not made): a control character, a trailing dot or space
// (Windows drops them), a device name such as CON or LPT1 (with or without an
// extension), or a short 8.3 alias such as SAVEDA~1.N14.
bool IsPlainFileName(std::string_view name);

// Whether two names in one folder name the same file, as Windows compares
// them: without regard to the case of ASCII letters.
bool SameFileName(std::string_view a, std::string_view b);

// The attributes a restore gives a save back: read-only, hidden and archive.
// The others a manifest may name (system, offline, folder, ...) are dropped
// as it is read.
inline constexpr uint32_t kRestorableAttributes =
    platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrArchive;

// The most bytes a manifest file may hold (one of a thousand saves holds
// less than a megabyte); a larger one is not read, and its set is damaged.
inline constexpr uint64_t kLargestManifest = uint64_t{16} << 20;
// The deepest a manifest's values nest (one of ours nests four levels); a
// deeper one is refused as it is parsed.
inline constexpr int kDeepestManifest = 64;

std::string ManifestToJson(const Manifest& manifest);
// Throws ManifestError for text that is not a manifest of ours.
Manifest ManifestFromJson(std::string_view text);

}  // namespace tw::backup

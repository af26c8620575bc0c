// Reads a package: a plain chain of entries, each a coded header followed by
// its stored data, walked from offset 0. Lists the entries, finds one by name
// and extracts its content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/package_entry.h"
#include "texts/message.h"

namespace tw::package {

// Outcome of an archive operation: success, or failure with its reason, which
// the front end renders: in English for the maintainers' package tool, in
// Chinese for the player (start-up messages).
struct PackageResult {
    bool ok = true;
    texts::Message reason;

    explicit operator bool() const { return ok; }
    static PackageResult success() { return {}; }
    static PackageResult failure(texts::Message why) { return {false, std::move(why)}; }
};

class PackageArchive {
  public:
    // Lists every entry of the package at `path` (UTF-8), replacing whatever
    // was listed before. Fails when the file cannot be opened or read, or when
    // a header is corrupt; the archive is then left empty. An empty file is a
    // package with no entries. An entry whose stored data runs past the end
    // of the file is listed and ends the walk; extracting it fails.
    PackageResult open(const std::string& path);

    // The same for a package read into memory already: `image` is walked
    // and later extracted from, never the file again, so what is listed and
    // extracted is what was read, whatever happens to the file meanwhile.
    // `path` names the package in reasons.
    PackageResult openImage(const std::string& path, std::vector<std::uint8_t> image);

    // Index of the first entry whose folder followed directly by its name
    // equals `name`, the letters A-Z matching a-z and every other unit
    // compared exactly; -1 when none does.
    int findEntry(std::u16string_view name) const;

    // Decodes entry `index` into `destination`, which is resized to the
    // content. For a zlib entry the entry's size becomes the number of bytes
    // produced. On failure the destination and the entry are left as they were.
    PackageResult extract(std::size_t index, std::vector<std::uint8_t>& destination);

    // Forgets the listed entries; the package file stays where it is.
    void clear();

    const std::string& path() const { return path_; }
    const std::vector<PackageEntry>& entries() const { return entries_; }
    std::uint32_t entryCount() const { return static_cast<std::uint32_t>(entries_.size()); }

  private:
    PackageResult list(const std::string& path);

    std::string path_;
    std::vector<PackageEntry> entries_;
    // The package's bytes when it was opened from memory.
    std::optional<std::vector<std::uint8_t>> image_;
};

}  // namespace tw::package

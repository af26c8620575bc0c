// One entry of a package and the layout of its 4096-byte header record:
//   0   words 0-3 (not interpreted)     20  size (content length)
//   16  storedSize                      24  method (0 stored, 1 zlib)
//   28  key (scrambles a zlib stream's first 32-bit word)
//   1024  name, UTF-16LE, 256 units including a zero terminator
//   1536  folder, UTF-16LE, 512 units including a zero terminator
// All words are unsigned 32-bit little-endian; everything else is zero.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "package/entry_header.h"

namespace tw::package {

inline constexpr std::uint32_t kMethodStored = 0;
inline constexpr std::uint32_t kMethodZlib = 1;

inline constexpr std::size_t kNameOffset = 1024;
inline constexpr std::size_t kNameUnits = 256;
inline constexpr std::size_t kFolderOffset = 1536;
inline constexpr std::size_t kFolderUnits = 512;

struct PackageEntry {
    std::array<std::uint32_t, 4> leadingWords{};
    std::uint32_t storedSize = 0;
    // Content length. For a zlib entry, extraction replaces it with the
    // number of bytes the stream actually produced.
    std::uint32_t size = 0;
    std::uint32_t method = 0;
    std::uint32_t key = 0;
    std::u16string name;
    std::u16string folder;
    // File offset of the stored data: header offset plus coded header length.
    std::uint32_t dataOffset = 0;
};

// The entry's fields from an expanded header record. A name or folder field
// without a zero unit is taken whole. dataOffset is left at 0.
PackageEntry readEntryHeader(const EntryHeader& header);

// The header record for an entry's fields (dataOffset is not part of it).
// Nothing when the name or the folder does not fit its field with the
// terminator.
std::optional<EntryHeader> makeEntryHeader(const PackageEntry& entry);

}  // namespace tw::package

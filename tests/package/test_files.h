// Writers for test packages and record texts, independent of the package
// tool: headers are coded as plain literals (or hand-written tokens), record
// texts are assembled unit by unit.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace tw::package::test {

using Bytes = std::vector<std::uint8_t>;

// One entry as a test writes it. `storedSize` overrides the stored data's
// length in the header when set.
struct RawEntry {
    std::u16string name;
    std::u16string folder;
    std::uint32_t method = 0;
    std::uint32_t key = 0;
    std::uint32_t size = 0;
    std::optional<std::uint32_t> storedSize;
    std::array<std::uint32_t, 4> words{};
    Bytes stored;
};

// The 4096-byte header record of an entry.
Bytes headerRecord(const RawEntry& entry);

// The first `length` bytes of a header record as literal tokens, then an end
// token. `length` must stay below 4095.
Bytes literalCode(const Bytes& record, std::size_t length);

// A package of the entries, each header coded with literalCode up to the end
// of its folder field.
Bytes writePackage(const std::vector<RawEntry>& entries);

// A method-0 entry holding `content`.
RawEntry storedEntry(std::u16string name, const Bytes& content);

// A method-1 entry: `content` compressed, first word scrambled with `key`.
RawEntry zlibEntry(std::u16string name, const Bytes& content, std::uint32_t key);

// UTF-16LE bytes of `text`.
Bytes utf16Bytes(std::u16string_view text);

// Bytes from a repeatable pseudo-random sequence.
Bytes pseudoRandomBytes(std::size_t count, std::uint32_t seed);

// The tests' temporary folder and file reads (tests/support).
using tw::testing::readFile;
using tw::testing::TempFolder;

}  // namespace tw::package::test

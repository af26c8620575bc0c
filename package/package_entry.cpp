#include "package/package_entry.h"

#include <span>

#include "bytes/byte_reader.h"

namespace tw::package {

namespace {

std::u16string readField(std::span<const std::uint8_t> header, std::size_t offset,
                         std::size_t units) {
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t unit = loadLe16(header, offset + 2 * i);
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

void writeField(std::span<std::uint8_t> header, std::size_t offset, const std::u16string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) storeLe16(header, offset + 2 * i, text[i]);
}

}  // namespace

PackageEntry readEntryHeader(const EntryHeader& header) {
    const std::span<const std::uint8_t> bytes(header);
    PackageEntry entry;
    for (std::size_t i = 0; i < entry.leadingWords.size(); ++i) {
        entry.leadingWords[i] = loadLe32(bytes, 4 * i);
    }
    entry.storedSize = loadLe32(bytes, 16);
    entry.size = loadLe32(bytes, 20);
    entry.method = loadLe32(bytes, 24);
    entry.key = loadLe32(bytes, 28);
    entry.name = readField(bytes, kNameOffset, kNameUnits);
    entry.folder = readField(bytes, kFolderOffset, kFolderUnits);
    return entry;
}

std::optional<EntryHeader> makeEntryHeader(const PackageEntry& entry) {
    if (entry.name.size() >= kNameUnits || entry.folder.size() >= kFolderUnits) {
        return std::nullopt;
    }
    EntryHeader header{};
    const std::span<std::uint8_t> bytes(header);
    for (std::size_t i = 0; i < entry.leadingWords.size(); ++i) {
        storeLe32(bytes, 4 * i, entry.leadingWords[i]);
    }
    storeLe32(bytes, 16, entry.storedSize);
    storeLe32(bytes, 20, entry.size);
    storeLe32(bytes, 24, entry.method);
    storeLe32(bytes, 28, entry.key);
    writeField(bytes, kNameOffset, entry.name);
    writeField(bytes, kFolderOffset, entry.folder);
    return header;
}

}  // namespace tw::package

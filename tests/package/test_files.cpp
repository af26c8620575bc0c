#include "test_files.h"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace tw::package::test {

namespace {

void put32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void putText(Bytes& bytes, std::size_t offset, const std::u16string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[offset + 2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        bytes[offset + 2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
}

}  // namespace

Bytes headerRecord(const RawEntry& entry) {
    Bytes record(4096, 0);
    for (std::size_t i = 0; i < 4; ++i) put32(record, 4 * i, entry.words[i]);
    put32(record, 16, entry.storedSize.value_or(static_cast<std::uint32_t>(entry.stored.size())));
    put32(record, 20, entry.size);
    put32(record, 24, entry.method);
    put32(record, 28, entry.key);
    putText(record, 1024, entry.name.substr(0, 256));
    putText(record, 1536, entry.folder.substr(0, 512));
    return record;
}

Bytes literalCode(const Bytes& record, std::size_t length) {
    if (length >= 4095) throw std::invalid_argument("literal header too long");
    Bytes code;
    for (std::size_t at = 0; at < length;) {
        const std::size_t chunk = std::min<std::size_t>(63, length - at);
        code.push_back(static_cast<std::uint8_t>(chunk));
        code.insert(code.end(), record.begin() + at, record.begin() + at + chunk);
        at += chunk;
    }
    code.push_back(0);
    return code;
}

Bytes writePackage(const std::vector<RawEntry>& entries) {
    Bytes package;
    for (const RawEntry& entry : entries) {
        const Bytes code = literalCode(headerRecord(entry), 1536 + 1024);
        package.insert(package.end(), code.begin(), code.end());
        package.insert(package.end(), entry.stored.begin(), entry.stored.end());
    }
    return package;
}

RawEntry storedEntry(std::u16string name, const Bytes& content) {
    RawEntry entry;
    entry.name = std::move(name);
    entry.method = 0;
    entry.size = static_cast<std::uint32_t>(content.size());
    entry.stored = content;
    return entry;
}

RawEntry zlibEntry(std::u16string name, const Bytes& content, std::uint32_t key) {
    uLongf length = compressBound(static_cast<uLong>(content.size()));
    Bytes stream(length);
    if (compress(stream.data(), &length, content.data(), static_cast<uLong>(content.size())) !=
        Z_OK) {
        throw std::runtime_error("compress failed");
    }
    stream.resize(length);
    for (int i = 0; i < 4; ++i) stream[i] ^= static_cast<std::uint8_t>(key >> (8 * i));
    RawEntry entry;
    entry.name = std::move(name);
    entry.method = 1;
    entry.key = key;
    entry.size = static_cast<std::uint32_t>(content.size());
    entry.stored = std::move(stream);
    return entry;
}

Bytes utf16Bytes(std::u16string_view text) {
    Bytes bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

Bytes pseudoRandomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes bytes(count);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

}  // namespace tw::package::test

#include "backup/sha256.h"

namespace tw::backup {

std::string HexDigest(const Sha256Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digest.size());
    for (const uint8_t byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

std::string sha256Hex(std::span<const std::span<const uint8_t>> parts) {
    Sha256 hash;
    for (const auto part : parts) hash.update(part);
    return HexDigest(hash.finish());
}

std::string sha256Hex(std::span<const uint8_t> bytes) {
    const std::span<const uint8_t> parts[] = {bytes};
    return sha256Hex(parts);
}

}  // namespace tw::backup

// SHA-256 as backup manifests record it: lower-case hexadecimal. The digest
// itself comes from the system's cryptography (platform/digest.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/digest.h"

namespace tw::backup {

using platform::Sha256;
using platform::Sha256Digest;

// The digest as 64 lower-case hexadecimal digits.
std::string HexDigest(const Sha256Digest& digest);

// Lower-case hexadecimal SHA-256 of the concatenated parts.
std::string sha256Hex(std::span<const std::span<const uint8_t>> parts);
std::string sha256Hex(std::span<const uint8_t> bytes);

}  // namespace tw::backup

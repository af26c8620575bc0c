// SHA-256 of a byte sequence, for checking backup copies against their
// manifest. Written here because the Windows build has no crypto library to
// link statically.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tw::backup {

class Sha256 {
  public:
    Sha256();
    void update(std::span<const uint8_t> bytes);
    std::array<uint8_t, 32> finish();

  private:
    void block(const uint8_t* p);
    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    uint64_t length_ = 0;
};

// Lower-case hexadecimal SHA-256 of the concatenated parts.
std::string sha256Hex(std::span<const std::span<const uint8_t>> parts);
std::string sha256Hex(std::span<const uint8_t> bytes);

}  // namespace tw::backup

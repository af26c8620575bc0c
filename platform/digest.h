// SHA-256 from the system's own cryptography, which uses the processor's
// SHA instructions where it has them: OpenSSL's libcrypto on POSIX, CNG
// (bcrypt.dll, loaded from the system folder once the library search is
// limited) on Windows. Backup manifests record these digests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace tw::platform {

using Sha256Digest = std::array<uint8_t, 32>;

// One digest, fed in pieces of any size. Throws FileError (operation "load
// library", the system's library as its path) when the system's
// cryptography cannot be loaded or refuses the work.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const uint8_t> bytes);
    // The digest of everything given; the object takes no more bytes after.
    Sha256Digest finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tw::platform

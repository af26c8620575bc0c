// SHA-256 through OpenSSL's EVP interface, which picks the processor's SHA
// instructions at run time where they exist.
#include <openssl/evp.h>

#include "platform/digest.h"
#include "platform/file_error.h"

namespace tw::platform {

namespace {

// Any failure of the digest calls ends in this one error; code 0 keeps a system error number out
// of its text.
[[noreturn]] void refused() {
    throw FileError(FileOperation::LoadDynamicLibrary, "libcrypto", 0,
                    texts::Message(texts::MessageId::DigestUnavailable));
}

}  // namespace

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    // EVP_MD_CTX_free accepts null, so this also holds when no context could be made.
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    if (state_->context == nullptr ||
        EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        refused();
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const uint8_t> bytes) {
    if (!bytes.empty() && EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1)
        refused();
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    // Finalizing ends the computation: the context takes no further update without a new
    // initialization.
    if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size())
        refused();
    return digest;
}

}  // namespace tw::platform

// SHA-256 through CNG, which uses the processor's SHA instructions where it
// has them. bcrypt.dll is loaded from the system folder (systemFunction) the
// first time a digest is made, not listed among the program's imports: the
// system loads imports before any of our code runs, from the program's own
// folder first for a name that is not one of its known libraries, and a
// download folder may hold a planted bcrypt.dll.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <string>

#include "platform/digest.h"
#include "platform/file_error.h"
#include "platform/win32/system_library.h"

namespace tw::platform {

namespace {

using OpenAlgorithmFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
using CreateHashFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG,
                                       PUCHAR, ULONG, ULONG);
using HashDataFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using FinishHashFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using DestroyHashFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE);

constexpr const char* kLibraryName = "bcrypt.dll";

// The library and the SHA-256 provider, opened once for the process (CNG
// lets any thread make hashes from one provider) and kept to its end.
struct Cng {
    CreateHashFn createHash = nullptr;
    HashDataFn hashData = nullptr;
    FinishHashFn finishHash = nullptr;
    DestroyHashFn destroyHash = nullptr;
    BCRYPT_ALG_HANDLE sha256 = nullptr;
    DWORD error = 0;  // why it could not be opened; 0 when it was
};

Cng openCng() {
    Cng cng;
    // Each function from bcrypt.dll in the system folder; the first that
    // cannot be had says why.
    const auto function = [&cng]<typename Fn>(Fn& into, const char* name) {
        into = systemFunction<Fn>(L"bcrypt.dll", name);
        if (into == nullptr && cng.error == 0)
            cng.error = GetLastError() != 0 ? GetLastError() : ERROR_PROC_NOT_FOUND;
    };
    OpenAlgorithmFn open = nullptr;
    function(open, "BCryptOpenAlgorithmProvider");
    function(cng.createHash, "BCryptCreateHash");
    function(cng.hashData, "BCryptHashData");
    function(cng.finishHash, "BCryptFinishHash");
    function(cng.destroyHash, "BCryptDestroyHash");
    if (cng.error != 0) return cng;
    const NTSTATUS status = open(&cng.sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (status < 0) {
        cng.sha256 = nullptr;
        cng.error = static_cast<DWORD>(status);
    }
    return cng;
}

const Cng& cng() {
    static const Cng opened = openCng();
    return opened;
}

[[noreturn]] void refused(DWORD code) {
    throw FileError(FileOperation::LoadDynamicLibrary, kLibraryName, static_cast<int>(code),
                    texts::Message(texts::MessageId::DigestUnavailable));
}

void check(NTSTATUS status) {
    if (status < 0) refused(static_cast<DWORD>(status));
}

}  // namespace

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash != nullptr) cng().destroyHash(hash);
    }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    const Cng& system = cng();
    if (system.sha256 == nullptr) refused(system.error);
    // The system keeps the hash object itself (Windows 7 and later).
    check(system.createHash(system.sha256, &state_->hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const uint8_t> bytes) {
    // CNG takes at most 4 GiB less one byte per call.
    constexpr std::size_t kLargestPiece = std::size_t{1} << 30;
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), kLargestPiece);
        check(cng().hashData(state_->hash, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(n),
                             0));
        bytes = bytes.subspan(n);
    }
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    check(cng().finishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
    return digest;
}

}  // namespace tw::platform

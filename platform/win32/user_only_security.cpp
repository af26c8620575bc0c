#include "platform/win32/user_only_security.h"

#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace tw::platform {

namespace {

HANDLE processToken(FileOperation operation, const std::string& what) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        throw FileError(operation, what, static_cast<int>(GetLastError()));
    return token;
}

}  // namespace

UserOnlySecurity::UserOnlySecurity(FileOperation operation, const std::string& what)
    : UserOnlySecurity(ScopedHandle(processToken(operation, what)).get(), operation, what) {}

UserOnlySecurity::UserOnlySecurity(HANDLE token, FileOperation operation, const std::string& what) {
    // The step's own code; one that sets none still fails.
    const auto failed = [&](DWORD fallback) {
        const DWORD error = GetLastError();
        return FileError(operation, what, static_cast<int>(error != 0 ? error : fallback));
    };
    DWORD size = 0;
    SetLastError(0);
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) throw failed(ERROR_INVALID_HANDLE);
    user_.resize(size);
    if (!GetTokenInformation(token, TokenUser, user_.data(), size, &size))
        throw failed(ERROR_INVALID_HANDLE);
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    SetLastError(0);
    if (!IsValidSid(sid)) throw failed(ERROR_INVALID_SID);

    const DWORD aclSize = static_cast<DWORD>(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) +
                                             GetLengthSid(sid) - sizeof(DWORD));
    acl_.resize(aclSize);
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        throw failed(ERROR_INVALID_ACL);
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
}

std::wstring randomHex(std::size_t count) {
    // RtlGenRandom is exported by advapi32 as SystemFunction036; it needs no
    // provider and is there on every Windows the program runs on.
    using GenRandomFn = BOOLEAN(WINAPI*)(PVOID, ULONG);
    static const GenRandomFn generate = [] {
        HMODULE advapi = LoadLibraryExW(L"advapi32.dll", nullptr, 0x00000800);
        if (advapi == nullptr) advapi = LoadLibraryW(L"advapi32.dll");
        return advapi ? reinterpret_cast<GenRandomFn>(
                            reinterpret_cast<void*>(GetProcAddress(advapi, "SystemFunction036")))
                      : nullptr;
    }();
    std::vector<unsigned char> bytes(count);
    if (generate == nullptr || !generate(bytes.data(), static_cast<ULONG>(count)))
        throw FileError(FileOperation::Start, "random bytes", ERROR_NOT_SUPPORTED);
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring text;
    for (const unsigned char b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

}  // namespace tw::platform

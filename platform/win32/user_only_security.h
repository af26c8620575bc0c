// Objects this process makes where other users could reach them (the
// start-up's package file in a temporary folder that may be shared, the
// codec workers' pipes): a security descriptor that lets the current user
// alone in, and names nobody can guess.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/file_error.h"

namespace tw::platform {

// A security descriptor whose DACL grants the current user full access and
// nobody else anything; it inherits no entries from the folder. It fails
// closed: where the user cannot be told (a token call fails), the
// constructor throws FileError of `operation` on `what` with the system's
// code, and nothing is ever made with the system's default security instead.
class UserOnlySecurity {
  public:
    UserOnlySecurity(FileOperation operation, const std::string& what);
    // For the user of `token`, opened with TOKEN_QUERY (the process's own
    // token is what the other constructor passes).
    UserOnlySecurity(HANDLE token, FileOperation operation, const std::string& what);
    UserOnlySecurity(const UserOnlySecurity&) = delete;
    UserOnlySecurity& operator=(const UserOnlySecurity&) = delete;

    // For CreateFileW and CreateNamedPipeW; not inheritable.
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

  private:
    std::vector<unsigned char> user_;  // TOKEN_USER and the SID after it
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

// `count` random bytes from the system's generator (RtlGenRandom), as
// lowercase hexadecimal digits. Throws FileError (operation "start") where
// the system gives none.
std::wstring randomHex(std::size_t count);

}  // namespace tw::platform

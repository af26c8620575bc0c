// Objects this process makes where other users could reach them (the
// start-up's package file in a temporary folder that may be shared, the
// codec workers' pipes): a security descriptor that lets the current user
// alone in, and names nobody can guess.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tw::platform {

// A security descriptor whose DACL grants the current user full access and
// nobody else anything; it inherits no entries from the folder. Where the
// user cannot be told (no token), `attributes()` is null and the system's
// default applies.
class UserOnlySecurity {
  public:
    UserOnlySecurity();
    UserOnlySecurity(const UserOnlySecurity&) = delete;
    UserOnlySecurity& operator=(const UserOnlySecurity&) = delete;

    // For CreateFileW and CreateNamedPipeW; not inheritable.
    SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }

  private:
    std::vector<unsigned char> user_;  // TOKEN_USER and the SID after it
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    bool ready_ = false;
};

// `count` random bytes from the system's generator (RtlGenRandom), as
// lowercase hexadecimal digits. Throws FileError (operation "start") where
// the system gives none.
std::wstring randomHex(std::size_t count);

}  // namespace tw::platform

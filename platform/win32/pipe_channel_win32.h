// The two ends of the named pipe between this process and a helper it
// started. Our end is opened for overlapped I/O, so that every transfer
// waits with a deadline and can be cancelled; the helper's end is a plain
// synchronous handle.
#pragma once

#include <windows.h>

#include "platform/process.h"
#include "platform/win32/wide.h"

namespace tw::platform {

// Our end of a helper's pipe: each transfer waits for its event with what is
// left of the deadline, and is cancelled when the deadline passes.
class OverlappedPipe final : public Channel {
  public:
    explicit OverlappedPipe(HANDLE pipe);

    IoStatus writeAll(std::span<const uint8_t> bytes, Deadline deadline) override;
    IoStatus readExact(std::span<uint8_t> bytes, Deadline deadline) override;

    // Closes our end: every later transfer reports Closed.
    void close() { pipe_.close(); }

  private:
    IoStatus transfer(bool write, uint8_t* data, DWORD size, const Deadline& deadline, DWORD& done);

    ScopedHandle pipe_;
    ScopedHandle event_;
};

// The helper's end of the pipe: plain blocking reads and writes on one
// duplex handle, which the channel does not own. Deadlines are not kept:
// the helper waits for its parent as long as it takes.
class HelperPipe final : public Channel {
  public:
    explicit HelperPipe(HANDLE pipe) : pipe_(pipe) {}

    IoStatus writeAll(std::span<const uint8_t> bytes, Deadline) override;
    IoStatus readExact(std::span<uint8_t> bytes, Deadline) override;

  private:
    HANDLE pipe_;
};

}  // namespace tw::platform

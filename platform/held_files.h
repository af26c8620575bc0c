// Files another program holds for a moment: a virus scanner, the search
// indexer or a cloud client reading a save, the game writing one. A file call
// refused for that reason is tried again after growing pauses, within one
// bounded wait for each piece of work (one save), before its error counts; a
// call that succeeds at once waits for nothing.
//
// The Windows file services route every open of a save, a copy or a
// manifest, the temporary file of a replacement, its attributes and its
// rename through retryWhileHeld. A FileError that still says "held" after
// the wait is marked heldByAnother(): it concerns that one file, and a run
// reports its save failed and goes on with the next one. POSIX holds no file
// against another reader or writer, so nothing waits there.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace tw::platform {

// How long one piece of work may wait, in all, for files other programs hold.
inline constexpr std::chrono::milliseconds kHeldFileWait{10'000};

// The longest pause between two attempts: short, so that a holder that lets
// go only for a moment (a scanner between two files, a few tens of
// milliseconds) is not missed.
inline constexpr std::chrono::milliseconds kLongestPause{20};

// What is left of one piece of work's wait, spent pause by pause: 10 ms
// first, each pause twice the last up to kLongestPause, and the last one cut
// to what is left.
class HeldFileWait {
  public:
    HeldFileWait() = default;
    explicit HeldFileWait(std::chrono::milliseconds total) : left_(total) {}
    // The pause before the next attempt; zero once the wait is spent (the
    // attempt's error then counts).
    std::chrono::milliseconds nextPause();

  private:
    std::chrono::milliseconds left_ = kHeldFileWait;
    std::chrono::milliseconds step_{10};
};

// While it lives, the file calls of this thread draw their pauses from
// `wait`, so that all the calls made for one save share one bound. Outside
// any scope, every call has a wait of its own of kHeldFileWait.
class HeldFileWaitScope {
  public:
    explicit HeldFileWaitScope(HeldFileWait& wait);
    ~HeldFileWaitScope();
    HeldFileWaitScope(const HeldFileWaitScope&) = delete;
    HeldFileWaitScope& operator=(const HeldFileWaitScope&) = delete;

  private:
    HeldFileWait* previous_;
};

// The refusals that mean another program holds the file, as Windows error
// codes: 32 (sharing violation) and 33 (lock violation); for a rename also 5
// (access denied), which MoveFileExW gives while the file replaced is still
// open elsewhere, even with delete sharing (the rename with POSIX semantics
// is not refused so).
enum class HeldErrors : uint8_t { SharingOrLock, SharingLockOrDenied };

inline constexpr int kWindowsLockViolation = 33;
inline constexpr int kWindowsAccessDenied = 5;

// True when the Windows error `code` is one of `which`.
bool isHeldError(int code, HeldErrors which) noexcept;

// Calls `attempt` (0 for done, otherwise the system's error code) again while
// it fails with one of `which` and the wait has time left, pausing in
// between (with `pause` when given, else by sleeping). Returns the last
// attempt's result.
using HeldFilePause = std::function<void(std::chrono::milliseconds)>;
int retryWhileHeld(const std::function<int()>& attempt, HeldErrors which,
                   const HeldFilePause& pause = {});

}  // namespace tw::platform

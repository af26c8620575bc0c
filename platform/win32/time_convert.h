// FILETIME (100-nanosecond ticks since 1601-01-01 UTC) <-> whole seconds since
// 1970-01-01 UTC, the unit the platform interface uses for time stamps.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tw::platform {

inline constexpr int64_t kTicksPerSecond = 10'000'000;
inline constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;

// Rounds down to the whole second, also for times before 1970.
inline int64_t secondsFromFileTime(const FILETIME& time) {
    const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
}

inline FILETIME fileTimeFromSeconds(int64_t seconds) {
    int64_t since1601 = seconds + kSecondsFrom1601To1970;
    if (since1601 < 0) since1601 = 0;  // FILETIME cannot go before 1601
    const uint64_t ticks = static_cast<uint64_t>(since1601) * kTicksPerSecond;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

}  // namespace tw::platform

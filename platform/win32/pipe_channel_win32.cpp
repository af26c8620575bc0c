// The pipe channels of helper processes on Windows.
#include "platform/win32/pipe_channel_win32.h"

#include <algorithm>
#include <chrono>

namespace tw::platform {

namespace {

// Transfers are made in pieces of at most this size.
constexpr DWORD kTransferStep = 1u << 20;

DWORD stepFor(std::size_t left) {
    return static_cast<DWORD>(std::min<std::size_t>(left, kTransferStep));
}

DWORD waitMilliseconds(const Deadline& deadline) {
    if (!deadline) return INFINITE;
    const auto left = *deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
}

}  // namespace

OverlappedPipe::OverlappedPipe(HANDLE pipe)
    : pipe_(pipe), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

IoStatus OverlappedPipe::writeAll(std::span<const uint8_t> bytes, Deadline deadline) {
    while (!bytes.empty()) {
        DWORD done = 0;
        if (const IoStatus s = transfer(true, const_cast<uint8_t*>(bytes.data()),
                                        stepFor(bytes.size()), deadline, done);
            s != IoStatus::Done)
            return s;
        bytes = bytes.subspan(done);
    }
    return IoStatus::Done;
}

IoStatus OverlappedPipe::readExact(std::span<uint8_t> bytes, Deadline deadline) {
    while (!bytes.empty()) {
        DWORD done = 0;
        if (const IoStatus s = transfer(false, bytes.data(), stepFor(bytes.size()), deadline, done);
            s != IoStatus::Done)
            return s;
        bytes = bytes.subspan(done);
    }
    return IoStatus::Done;
}

IoStatus OverlappedPipe::transfer(bool write, uint8_t* data, DWORD size, const Deadline& deadline,
                                  DWORD& done) {
    if (!event_.valid()) return IoStatus::Closed;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event_.get();
    ResetEvent(event_.get());
    const BOOL started = write ? WriteFile(pipe_.get(), data, size, nullptr, &overlapped)
                               : ReadFile(pipe_.get(), data, size, nullptr, &overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING) return IoStatus::Closed;
    if (!started && WaitForSingleObject(event_.get(), waitMilliseconds(deadline)) == WAIT_TIMEOUT) {
        // The transfer must be over before `overlapped` goes away.
        CancelIoEx(pipe_.get(), &overlapped);
        GetOverlappedResult(pipe_.get(), &overlapped, &done, TRUE);
        return IoStatus::TimedOut;
    }
    if (!GetOverlappedResult(pipe_.get(), &overlapped, &done, TRUE) || done == 0)
        return IoStatus::Closed;
    return IoStatus::Done;
}

IoStatus HelperPipe::writeAll(std::span<const uint8_t> bytes, Deadline) {
    while (!bytes.empty()) {
        DWORD done = 0;
        if (!WriteFile(pipe_, bytes.data(), stepFor(bytes.size()), &done, nullptr) || done == 0)
            return IoStatus::Closed;
        bytes = bytes.subspan(done);
    }
    return IoStatus::Done;
}

IoStatus HelperPipe::readExact(std::span<uint8_t> bytes, Deadline) {
    while (!bytes.empty()) {
        DWORD done = 0;
        if (!ReadFile(pipe_, bytes.data(), stepFor(bytes.size()), &done, nullptr) || done == 0)
            return IoStatus::Closed;
        bytes = bytes.subspan(done);
    }
    return IoStatus::Done;
}

}  // namespace tw::platform

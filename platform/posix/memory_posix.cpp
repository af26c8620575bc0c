// Large buffers on POSIX: their pages asked for in one call (Linux), and the
// GNU C library's heap told to keep what is freed.
#include <sys/mman.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>

#include "platform/memory.h"

namespace tw::platform {

namespace {

#if defined(__linux__)
#if !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older headers lack it
#endif

// Faults in every page that holds a byte of [begin, end) at once. The pages
// lie inside memory the caller owns; a system that cannot (an older kernel)
// leaves them to fault in one by one, which only costs time.
void faultIn(const uint8_t* begin, const uint8_t* end) {
    static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (begin >= end || page == 0) return;
    const uintptr_t first = reinterpret_cast<uintptr_t>(begin) / page * page;
    const uintptr_t last = reinterpret_cast<uintptr_t>(end);
    // The page that holds `begin`, as an address.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}
#endif

}  // namespace

void resizeFaultedIn(std::vector<uint8_t>& bytes, std::size_t size) {
#if defined(__linux__)
    // Worth a call only for more than a few pages.
    constexpr std::size_t kWorthIt = std::size_t{64} << 10;
    if (size > bytes.size() + kWorthIt) {
        const std::size_t kept = bytes.size();
        bytes.reserve(size);
        faultIn(bytes.data() + kept, bytes.data() + size);
    }
#endif
    bytes.resize(size);
}

void keepFreedMemory() {
#if defined(__GLIBC__)
    constexpr int kHeapBlocks = 32 << 20;  // the library's largest setting
    constexpr int kKeptTop = 256 << 20;
    // Either setting alone ends the library's own adjustment of both; a
    // setting refused leaves the library's choice, which only costs time.
    // A worker sets them before it starts any thread.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    (void)::mallopt(M_MMAP_THRESHOLD, kHeapBlocks);
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    (void)::mallopt(M_TRIM_THRESHOLD, kKeptTop);
#endif
}

}  // namespace tw::platform

// A codec library with the three exports of the outside codec, which passes
// every call to the real lwcodec and then misbehaves as TW_TEST_CODEC_MODE
// says:
//   decode-null          every decode hands back no buffer
//   decode-null-second   the second decode of the process (the save's, after
//                        its scenario's) hands back no buffer
//   decode-short         every decode reports one byte fewer than it decoded
//   decode-long          every decode reports one byte more than it decoded
//   encode-null          every encode hands back no buffer
//   encode-short         every encode reports a block one byte shorter
//   encode-other         every encode encodes data with its first byte changed
//   crash:N              the decode of a block of exactly N bytes ends the
//                        process at once (one chosen save, by its block's size)
//   hang:N               the decode of a block of exactly N bytes never returns
//   print                every call prints a line through the C library's
//                        stdout and writes one to descriptors 1 and 2, as a
//                        chatty library does; the calls work as usual
// Any other value (or none) passes every call through unchanged.
//
// With TW_TEST_CODEC_LEDGER naming a file, the library counts the buffers it
// hands out that LW_Free has not taken back, and when it is unloaded (the
// process ends normally) appends "<process id> <buffers not given back>" to
// that file. A process killed leaves no line. With TW_TEST_CODEC_LOADS naming
// a file, the library appends "<process id>" to it as soon as it is loaded.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "real_codec.h"

namespace {

const tw::testing::RealCodec& real() { return tw::testing::realCodec(); }

std::string mode() {
    const char* value = std::getenv("TW_TEST_CODEC_MODE");
    return value ? value : "";
}

unsigned decodeCalls = 0;

// The block size after "crash:" or "hang:" in the mode, when it starts so.
bool modeFor(const std::string& m, const char* prefix, uint32_t blockLen) {
    const std::size_t n = std::strlen(prefix);
    return m.compare(0, n, prefix) == 0 && std::strtoul(m.c_str() + n, nullptr, 10) == blockLen;
}

// A line on standard output (buffered and raw) and standard error.
void chatter(const char* call) {
    if (mode() != "print") return;
    std::printf("LW %s called\n", call);
    std::fflush(stdout);
    const char raw[] = "\x10\x00\x00\x00\x00\x00\x00\x00 raw bytes\n";
    (void)!::write(1, raw, sizeof raw - 1);
    (void)!::write(2, raw, sizeof raw - 1);
}

long outstanding = 0;

void count(void** out) {
    if (*out) ++outstanding;
}

__attribute__((constructor)) void noteLoad() {
    const char* loads = std::getenv("TW_TEST_CODEC_LOADS");
    if (!loads) return;
    if (FILE* f = std::fopen(loads, "a")) {
        std::fprintf(f, "%ld\n", static_cast<long>(::getpid()));
        std::fclose(f);
    }
}

__attribute__((destructor)) void writeLedger() {
    const char* ledger = std::getenv("TW_TEST_CODEC_LEDGER");
    if (!ledger) return;
    if (FILE* f = std::fopen(ledger, "a")) {
        std::fprintf(f, "%ld %ld\n", static_cast<long>(::getpid()), outstanding);
        std::fclose(f);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int LW_MemoryDecode(const void* block,
                                                                      uint32_t blockLen, void** out,
                                                                      uint32_t* outLen, uint32_t a,
                                                                      uint32_t b) {
    chatter("decode");
    const std::string m = mode();
    if (modeFor(m, "crash:", blockLen)) std::abort();
    if (modeFor(m, "hang:", blockLen)) {
        for (;;) ::pause();
    }
    const int rc = real().decode(block, blockLen, out, outLen, a, b);
    ++decodeCalls;
    if (m == "decode-null" || (m == "decode-null-second" && decodeCalls == 2)) {
        if (*out) real().release(*out);
        *out = nullptr;
    } else if (m == "decode-short") {
        --*outLen;
    } else if (m == "decode-long") {
        ++*outLen;
    }
    count(out);
    return rc;
}

extern "C" __attribute__((visibility("default"))) int LW_MemoryEncode(const void* data,
                                                                      uint32_t dataLen, void** out,
                                                                      uint32_t* outLen, uint32_t a,
                                                                      uint32_t b) {
    chatter("encode");
    const std::string m = mode();
    if (m == "encode-other" && dataLen > 0) {
        std::vector<uint8_t> other(static_cast<const uint8_t*>(data),
                                   static_cast<const uint8_t*>(data) + dataLen);
        other[0] ^= 0xFF;
        return real().encode(other.data(), dataLen, out, outLen, a, b);
    }
    const int rc = real().encode(data, dataLen, out, outLen, a, b);
    if (m == "encode-null") {
        if (*out) real().release(*out);
        *out = nullptr;
    } else if (m == "encode-short") {
        --*outLen;
    }
    count(out);
    return rc;
}

extern "C" __attribute__((visibility("default"))) int LW_Free(void* buffer) {
    chatter("free");
    if (buffer) --outstanding;
    return real().release(buffer);
}

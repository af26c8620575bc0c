// The package's entry header code. Over arbitrary bytes the decoder consumes
// no more than it was given, never needs a byte after those it consumed,
// agrees with a plain decoder that has room to spare (corrupt exactly when
// that one overruns), and what it expands re-encodes to a code that expands
// to the same header. The input, taken as a header, round-trips through the
// package tool's encoder too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "package/entry_header.h"
#include "package/entry_header_encoder.h"

using namespace tw;

namespace {

struct Plain {
    bool corrupt = true;
    std::size_t consumed = 0;
    std::vector<uint8_t> header;
};

// Token by token into a buffer large enough for any token past the header's
// end, so that an overrun is seen after the token instead of prevented.
Plain plainDecode(std::span<const uint8_t> window) {
    const std::size_t w = std::min<std::size_t>(window.size(), 4096);
    std::vector<uint8_t> out(4096 + 16387, 0);
    std::size_t n = 0, k = 0;
    Plain result;
    for (;;) {
        if (k >= w) return result;
        const uint8_t t = window[k++];
        if (t == 0) break;
        if (t >= 0x80) {
            if (k >= w) return result;
            const std::size_t distance = (((t & 7u) << 8) | window[k++]) + 1;
            const std::size_t length = ((t >> 3) & 0x0Fu) + 3;
            if (distance > n) return result;
            for (std::size_t i = 0; i < length; ++i, ++n) out[n] = out[n - distance];
        } else if (t >= 0x40) {
            if (k + 2 > w) return result;
            const std::size_t count = (((t & 0x3Fu) << 8) | window[k]) + 4;
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(n), count, window[k + 1]);
            k += 2;
            n += count;
        } else {
            if (k + t > w) return result;
            std::copy_n(window.begin() + static_cast<std::ptrdiff_t>(k), t,
                        out.begin() + static_cast<std::ptrdiff_t>(n));
            k += t;
            n += t;
        }
        if (n > 4096) return result;
        if (n >= 4095) break;
    }
    result.corrupt = false;
    result.consumed = k;
    result.header.assign(out.begin(), out.begin() + 4096);
    return result;
}

void checkRoundTrip(const package::EntryHeader& header) {
    for (const auto ending : {package::HeaderEnding::EndToken, package::HeaderEnding::FullSize}) {
        const auto code = package::encodeEntryHeader(header, ending);
        if (!code) continue;  // longer than a reader's window: refused
        TW_FUZZ_CHECK(code->size() <= package::kEntryHeaderWindow);
        package::EntryHeader back{};
        const auto consumed = package::decodeEntryHeader(*code, back);
        TW_FUZZ_CHECK(consumed.has_value());
        TW_FUZZ_CHECK(*consumed == code->size());
        TW_FUZZ_CHECK(back == header);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> window(data, size);
    package::EntryHeader header{};
    header.fill(0xA5);  // the decoder must clear what it does not write
    const auto consumed = package::decodeEntryHeader(window, header);

    const Plain plain = plainDecode(window);
    TW_FUZZ_CHECK(consumed.has_value() == !plain.corrupt);
    if (consumed) {
        TW_FUZZ_CHECK(*consumed >= 1);
        TW_FUZZ_CHECK(*consumed <= std::min<std::size_t>(size, package::kEntryHeaderWindow));
        TW_FUZZ_CHECK(*consumed == plain.consumed);
        TW_FUZZ_CHECK(std::equal(header.begin(), header.end(), plain.header.begin()));

        // The bytes after the code are never needed.
        package::EntryHeader again{};
        const auto shortConsumed = package::decodeEntryHeader(window.first(*consumed), again);
        TW_FUZZ_CHECK(shortConsumed == consumed);
        TW_FUZZ_CHECK(again == header);

        checkRoundTrip(header);
    }

    // The input itself as a header record (zero-padded or cut to 4096 bytes).
    package::EntryHeader asHeader{};
    std::copy_n(data, std::min(size, asHeader.size()), asHeader.begin());
    checkRoundTrip(asHeader);
    return 0;
}

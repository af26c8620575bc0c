// Writes the coded form of an entry header, for the tool that builds packages
// and for tests. The encoder uses all three token kinds (literals, runs and
// back-references) and ends the code in one of the two ways a reader accepts.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "package/entry_header.h"

namespace tw::package {

enum class HeaderEnding {
    // The code covers the header up to its last non-zero byte and then ends
    // with an end token; the reader zero-fills the rest. A header whose
    // content reaches byte 4095 leaves no room for that and is ended by size.
    EndToken,
    // The tokens produce exactly 4096 bytes and no end token follows; the
    // stored data starts right after the last token.
    FullSize,
};

// Nothing when the code would be longer than the 4096 bytes a reader looks at
// (possible only for headers full of bytes that neither repeat nor run).
std::optional<std::vector<std::uint8_t>> encodeEntryHeader(const EntryHeader& header,
                                                           HeaderEnding ending);

}  // namespace tw::package

// A worker message's payload in one piece, as the other side reads it. The
// programs send a message piece by piece (SendFrame); the tests, the fuzz
// target and the seed maker compare whole payloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workers/worker_protocol.h"

namespace tw::testing {

inline std::vector<uint8_t> flatten(const sync::OutgoingMessage& message) {
    std::vector<uint8_t> out;
    out.reserve(static_cast<std::size_t>(message.size()));
    for (const auto& piece : message.pieces()) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

}  // namespace tw::testing

// Splitting one fuzz input into the parts a target needs (a save and a
// scenario, say). The parts are joined by a fixed separator, so that a
// mutation inside one part leaves the other where it was.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::fuzz {

inline constexpr std::string_view kPartSeparator = "\n--tarnwell-part--\n";

// The bytes before the first separator and those after it; without a
// separator the whole input is the first part and the second is empty.
inline std::pair<std::span<const uint8_t>, std::span<const uint8_t>> splitInput(
    std::span<const uint8_t> input) {
    const auto* sep = reinterpret_cast<const uint8_t*>(kPartSeparator.data());
    const auto at = std::search(input.begin(), input.end(), sep, sep + kPartSeparator.size());
    if (at == input.end()) return {input, {}};
    const auto first = static_cast<std::size_t>(at - input.begin());
    return {input.first(first), input.subspan(first + kPartSeparator.size())};
}

// The inverse, for the seed maker.
inline std::vector<uint8_t> joinParts(std::span<const uint8_t> first,
                                      std::span<const uint8_t> second) {
    std::vector<uint8_t> joined(first.begin(), first.end());
    joined.insert(joined.end(), kPartSeparator.begin(), kPartSeparator.end());
    joined.insert(joined.end(), second.begin(), second.end());
    return joined;
}

}  // namespace tw::fuzz

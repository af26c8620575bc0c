// The shape of a language's table (texts/tables.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "texts/message.h"

namespace tw::texts {

struct TextRow {
    MessageId id;
    std::string_view text;  // a string literal: it ends in a zero byte
};

// True when `rows` holds one row per MessageId, in the enumeration's order.
template <std::size_t N>
constexpr bool coversEveryMessageInOrder(const std::array<TextRow, N>& rows) {
    if (N != kMessageCount) return false;
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(rows[i].id) != i) return false;
    }
    return true;
}

using Table = std::array<TextRow, kMessageCount>;

const Table& chineseTable();
const Table& englishTable();

}  // namespace tw::texts

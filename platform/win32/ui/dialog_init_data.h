// The dialog initialisation data that travels with a dialog template (resource
// type 240, same id as the template): a list of entries, each a control id
// (u16), a message (u16), a data length (u32) and that many bytes of data,
// packed with no padding, ended by a u16 zero.
//
// The reader is plain C++ so it can be checked on any system; the dialog
// framework sends each entry's data to its control.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tw::platform::ui {

// The message a control receives with its initialisation data.
inline constexpr uint16_t kControlInitMessage = 0x037C;

struct DialogInitEntry {
    uint16_t controlId = 0;
    uint16_t message = 0;
    std::span<const uint8_t> data;  // points into the resource bytes
};

// Splits the resource bytes into entries. Returns nothing when an entry runs
// past the end of the bytes or the list has no terminating zero: a damaged
// resource configures no control at all rather than half of them.
std::optional<std::vector<DialogInitEntry>> parseDialogInitData(std::span<const uint8_t> bytes);

}  // namespace tw::platform::ui

#include "platform/win32/ui/dialog_init_data.h"

#include <cstddef>

#include "bytes/byte_reader.h"

namespace tw::platform::ui {

std::optional<std::vector<DialogInitEntry>> parseDialogInitData(std::span<const uint8_t> bytes) {
    std::vector<DialogInitEntry> entries;
    ByteCursor cursor(bytes);
    for (;;) {
        uint16_t controlId = 0;
        if (!cursor.u16(controlId)) return std::nullopt;
        if (controlId == 0) return entries;
        DialogInitEntry entry;
        entry.controlId = controlId;
        uint32_t length = 0;
        if (!cursor.u16(entry.message) || !cursor.u32(length) || !cursor.take(length, entry.data))
            return std::nullopt;
        entries.push_back(entry);
    }
}

}  // namespace tw::platform::ui

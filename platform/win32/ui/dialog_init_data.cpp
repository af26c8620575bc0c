#include "platform/win32/ui/dialog_init_data.h"

#include <cstddef>

namespace tw::platform::ui {

namespace {

// Sequential little-endian reads that stay inside the bytes; once a read
// would pass the end, ok() turns false and every later read yields zero.
class ByteCursor {
  public:
    explicit ByteCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }

    uint16_t u16() {
        if (!take(2)) return 0;
        return static_cast<uint16_t>(bytes_[pos_ - 2] | bytes_[pos_ - 1] << 8);
    }

    uint32_t u32() {
        if (!take(4)) return 0;
        const uint8_t* p = &bytes_[pos_ - 4];
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }

    std::span<const uint8_t> bytes(std::size_t size) {
        if (!take(size)) return {};
        return bytes_.subspan(pos_ - size, size);
    }

  private:
    bool take(std::size_t size) {
        const std::size_t len = bytes_.size();
        if (!ok_ || size > len || pos_ > len - size) {
            ok_ = false;
            return false;
        }
        pos_ += size;
        return true;
    }

    std::span<const uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace

std::optional<std::vector<DialogInitEntry>> parseDialogInitData(std::span<const uint8_t> bytes) {
    std::vector<DialogInitEntry> entries;
    ByteCursor cursor(bytes);
    for (;;) {
        const uint16_t controlId = cursor.u16();
        if (!cursor.ok()) return std::nullopt;
        if (controlId == 0) return entries;
        DialogInitEntry entry;
        entry.controlId = controlId;
        entry.message = cursor.u16();
        const uint32_t length = cursor.u32();
        entry.data = cursor.bytes(length);
        if (!cursor.ok()) return std::nullopt;
        entries.push_back(entry);
    }
}

}  // namespace tw::platform::ui

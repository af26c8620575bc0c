#include "sync/rewrite_save_texts.h"

#include <cstring>

#include "sync/section_walk.h"
#include "sync/stream_scan.h"

namespace tw::sync {

namespace {

// Length of the text at `offset` before its zero, looking at most `limit`
// bytes; `limit` itself when there is no zero among them.
std::size_t boundedLength(const uint8_t* text, std::size_t limit) {
    const void* zero = std::memchr(text, 0, limit);
    return zero ? static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - text) : limit;
}

// Writes one field by the copy rule; true when a byte of the field changed.
bool copyText(std::span<uint8_t> save, std::size_t field, uint32_t room,
              std::span<const uint8_t> scenario, uint32_t source, TextCounts& counts) {
    if (source >= scenario.size()) {
        ++counts.unterminatedSource;
        return false;
    }
    const std::size_t available = scenario.size() - source;
    const std::size_t newLength = boundedLength(scenario.data() + source, available);
    if (newLength == available) {
        ++counts.unterminatedSource;
        return false;
    }
    if (newLength + 1 > room) {
        ++counts.tooLong;
        return false;
    }
    uint8_t* target = save.data() + field;
    const uint8_t* text = scenario.data() + source;
    ++counts.rewritten;
    // Equal first new + 1 bytes mean the field's text is already the new
    // text and its zero: the copy and the zero fill would change nothing.
    // Otherwise some byte changes (a longer old text differs at the new
    // text's zero).
    if (std::memcmp(target, text, newLength + 1) == 0) return false;
    const std::size_t oldLength = boundedLength(target, room);
    if (oldLength == room) ++counts.unterminatedOld;
    ++counts.changed;
    std::memcpy(target, text, newLength + 1);
    if (oldLength > newLength) std::memset(target + newLength, 0, oldLength - newLength);
    return true;
}

}  // namespace

RewriteOutcome RewriteSaveTexts(std::span<uint8_t> save, const NameTables& names,
                                std::span<const uint8_t> scenario) {
    RewriteOutcome outcome;
    const auto anchor = findSaveStreamAnchor(save);
    if (!anchor) return outcome;
    outcome.regularEnd = walkSections(
        save, *anchor + 4, StreamForm::Save,
        [&](uint32_t type, const SectionLayout& layout, std::size_t first, uint32_t count) {
            const auto& list = names.lists[type];
            std::size_t index = 0;  // every section starts again at the list's start
            for (uint32_t e = 0; e < count; ++e) {
                const std::size_t entry = first + std::size_t{e} * layout.entrySize;
                for (std::size_t j = 0; j < layout.textCount; ++j, ++index) {
                    if (index >= list.size()) {
                        ++outcome.texts.noSource;
                        continue;
                    }
                    if (copyText(save, entry + layout.textOffsets[j], layout.textRoom(j), scenario,
                                 list[index], outcome.texts)) {
                        outcome.changed = true;
                    }
                }
            }
        });
    return outcome;
}

}  // namespace tw::sync

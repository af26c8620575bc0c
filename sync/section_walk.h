// The section walk both the scenario catalogue and the save rewrite use: from
// the first type dword to a type above 17, body by body as SectionCatalogue
// lays them out. The walk reads nothing outside the stream and always ends:
// every turn moves past at least one type dword.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bytes/byte_reader.h"
#include "sync/section_catalogue.h"
#include "sync/stream_scan.h"

namespace tw::sync {

// Scenario and save streams differ in how a type-15 section ends.
enum class StreamForm { Scenario, Save };

// Walks the sections from the type dword at `typeOffset`. For every counted
// section whose entries carry texts it calls
//   onEntries(type, layout, firstEntryOffset, entryCount)
// with all entries inside the stream. Returns true when the walk reached a
// type above 17; false when the stream ran out first (a count or a scan that
// passes the end, a missing end marker or section 17): such a stream is not
// understood.
template <class OnEntries>
bool walkSections(std::span<const uint8_t> stream, std::size_t typeOffset, StreamForm form,
                  OnEntries&& onEntries) {
    std::size_t pos = typeOffset;
    for (;;) {
        if (!fits(stream, pos, 4)) return false;
        const uint32_t type = loadLe32(stream, pos);
        pos += 4;
        if (isStreamEnd(type)) return true;
        const SectionLayout& layout = SectionCatalogue[type];
        switch (layout.form) {
            case BodyForm::None:
                break;
            case BodyForm::Counted:
            case BodyForm::CountedWithTail: {
                if (!fits(stream, pos, 4)) return false;
                const uint32_t count = loadLe32(stream, pos);
                pos += 4;
                const uint64_t bytes = uint64_t{count} * layout.entrySize;
                if (bytes > stream.size() - pos) return false;
                if (layout.textCount > 0) onEntries(type, layout, pos, count);
                pos += static_cast<std::size_t>(bytes);
                if (layout.form == BodyForm::CountedWithTail) {
                    // The tail runs to section 17, stepped over N bytes at a time.
                    const auto end = findTailEnd(stream, pos, count);
                    if (!end) return false;
                    pos = *end;
                }
                break;
            }
            case BodyForm::MarkerScan: {
                // The first four bytes of the body are never part of the marker.
                if (!fits(stream, pos, 4)) return false;
                if (form == StreamForm::Scenario) {
                    const auto marker = findScenarioSectionEnd(stream, pos + 4);
                    if (!marker) return false;
                    pos = *marker + 4;  // on the dword 16 that follows the marker
                } else {
                    const auto marker = findSaveSectionEnd(stream, pos + 4);
                    if (!marker) return false;
                    pos = *marker + 5;  // past the marker and its 0xFF byte
                }
                break;
            }
        }
    }
}

}  // namespace tw::sync

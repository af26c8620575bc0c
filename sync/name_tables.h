// The scenario's texts per section type, in stream order, as offsets into the
// decoded scenario. Offsets rather than addresses, so that whoever reads a
// text can check it against the scenario buffer's bounds.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sync/section_catalogue.h"

namespace tw::sync {

struct NameTables {
    // lists[T][k]: text (k mod m) of entry (k div m) of the type-T sections,
    // m being the type's texts per entry. Later sections of a type append.
    std::array<std::vector<uint32_t>, kSectionTypeCount> lists;

    void clear() {
        for (auto& list : lists) list.clear();
    }
};

}  // namespace tw::sync

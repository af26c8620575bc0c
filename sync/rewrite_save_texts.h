// The save rewrite: the scenario's texts written over the texts at the same
// places of a decoded save.
#pragma once

#include <cstdint>
#include <span>

#include "sync/name_tables.h"
#include "sync/synchronise_save.h"

namespace tw::sync {

struct RewriteOutcome {
    bool regularEnd = false;  // the walk reached a type above 17 inside the save
    TextCounts texts;
};

// Walks the decoded save from its stream anchor and gives text j of entry e of
// every type-T section the text at index e * m + j of list T (every section
// starting again at index 0), by the copy rule: the new text and its zero
// over the old, and the rest of a longer old text zeroed. A field is left
// alone when the list has no text for it, when the scenario text has no zero
// before the scenario's end, or when it would not fit the field's room. An
// old text without a zero inside its room is zeroed to the room's end only.
// `scenario` is the decoded scenario that `names` points into.
RewriteOutcome RewriteSaveTexts(std::span<uint8_t> save, const NameTables& names,
                                std::span<const uint8_t> scenario);

}  // namespace tw::sync

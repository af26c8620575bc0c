// The scenario walk: records where each text of a decoded scenario lies.
#pragma once

#include <cstdint>
#include <span>

#include "sync/name_tables.h"

namespace tw::sync {

// Walks a decoded scenario stream and appends the offset of every text to the
// list of its section type, in stream order (`names` starts empty). Returns
// true when the walk reached its regular end, a type dword above 17, inside
// the buffer; false when the stream ended first, in which case the lists hold
// what was collected up to there and the stream is not understood.
bool CollectScenarioTexts(std::span<const uint8_t> scenario, NameTables& names);

}  // namespace tw::sync

// A stable name for every text, for scripts: the JSON reports carry a
// reason's key beside its Chinese text, and a script tests the key, which
// stays the same when a text's wording changes.
#pragma once

#include <string_view>

#include "texts/message.h"

namespace tw::texts {

// The MessageId's own name: "GameRunning", "FolderBusy", ...
std::string_view KeyOf(MessageId id);

// The key that tells what `message` says: its own id's, or, for a message
// that only wraps others (a plain text, pieces one after the other, a reason
// with the save's path taken out), that of the first piece with a key of its
// own. "Text" when no piece has one.
std::string_view KeyOf(const Message& message);

}  // namespace tw::texts

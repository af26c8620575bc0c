// The window's words: every text it shows that is not in its resources comes
// from the tables of texts/, rendered in Chinese.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/win32/wide.h"
#include "texts/message.h"

namespace tw::app {

inline std::wstring WindowText(texts::MessageId id, std::vector<texts::Message> args = {}) {
    return platform::widen(texts::Chinese(texts::Message(id, std::move(args))));
}

}  // namespace tw::app

// The name of every MessageId, from the one list of texts.
#include "texts/message_keys.h"

#include <array>

namespace tw::texts {

namespace {

constexpr std::array<std::string_view, kMessageCount> kKeys = {{
#define TW_MESSAGE(key, chinese, english) #key,
#include "texts/messages.def"
#undef TW_MESSAGE
}};

}  // namespace

std::string_view KeyOf(MessageId id) {
    const auto i = static_cast<std::size_t>(id);
    return i < kKeys.size() ? kKeys[i] : std::string_view("Text");
}

// The returned view points into the key table or at a literal, not into the message, so it stays
// valid after the message is gone.
std::string_view KeyOf(const Message& message) {
    switch (message.id) {
        case MessageId::Text:
            return KeyOf(MessageId::Text);
        // Only these two are looked through. Bilingual takes the default branch and reports its
        // own name, whatever its arguments are.
        case MessageId::Joined:
        case MessageId::ReasonWithoutPath:
            // Depth first, in argument order: Joined of "a", Joined of "b" and FolderBusy, then
            // GameRunning gives "FolderBusy", because the inner Joined is searched before the
            // third piece.
            for (const Message& piece : message.args) {
                // "Text" from a piece means that it has no key of its own, whether it is a plain
                // text or a wrapper holding nothing but plain texts, so the search moves on to the
                // next piece.
                if (const std::string_view key = KeyOf(piece); key != KeyOf(MessageId::Text))
                    return key;
                // A reason's save path comes after the reason: never its key.
                if (message.id == MessageId::ReasonWithoutPath) break;
            }
            // Also reached when the wrapper has no arguments at all.
            return KeyOf(MessageId::Text);
        default:
            // The arguments are not looked at here: a message with its own id keeps that id's name
            // even when an argument carries another key.
            return KeyOf(message.id);
    }
}

}  // namespace tw::texts

// Texts a player reads, kept apart from the code that tells them: a message
// is a text's key (MessageId) and its arguments, rendered in Chinese or in
// English from the one list of texts (texts/messages.def).
//
// The portable core makes its reasons and reports as Messages and keeps no
// rendered copy of them; each front end renders them where it shows them:
// the window and the JSON report in Chinese, the command line in the user's
// language.
//
// Adding a text: one row in texts/messages.def, in its group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tw::texts {

enum class Language : uint8_t { Chinese, English };

enum class MessageId : uint16_t {
#define TW_MESSAGE(key, chinese, english) key,
#include "texts/messages.def"
#undef TW_MESSAGE
    Count  // not a message: the number of them
};

inline constexpr std::size_t kMessageCount = static_cast<std::size_t>(MessageId::Count);

// A text's key and its arguments, each a Message of its own (most of them
// plain texts: paths, numbers, the system's own error text), put in for
// {0}, {1}, ... of the key's text in the language it is rendered in.
struct Message {
    MessageId id = MessageId::Text;
    std::string text;           // MessageId::Text: the text itself
    std::vector<Message> args;  // the arguments, in order

    Message() = default;
    // Plain text, shown as it is in every language.
    Message(std::string plain) : text(std::move(plain)) {}  // NOLINT(google-explicit-constructor)
    Message(const char* plain) : text(plain) {}             // NOLINT(google-explicit-constructor)
    Message(MessageId key, std::vector<Message> arguments = {})
        : id(key), args(std::move(arguments)) {}

    // The pieces one after the other.
    static Message joined(std::vector<Message> pieces) {
        return Message(MessageId::Joined, std::move(pieces));
    }
    // A number as its decimal digits.
    template <typename Number>
    static Message number(Number n) {
        return Message(std::to_string(n));
    }

    bool empty() const { return id == MessageId::Text && text.empty(); }
    bool operator==(const Message&) const = default;
};

// The text of `key` in `language`, with its placeholders.
std::string_view Template(MessageId key, Language language);

std::string Render(const Message& message, Language language);
inline std::string Chinese(const Message& message) { return Render(message, Language::Chinese); }
inline std::string English(const Message& message) { return Render(message, Language::English); }

// The language of a user whose locale or interface language names Chinese
// ("zh..."): Chinese; of any other user: English. `locale` is the first of
// LC_ALL, LC_MESSAGES and LANG that is set and not empty (POSIX), or the
// name of the user's interface language (Windows).
Language LanguageOfLocale(std::string_view locale);

}  // namespace tw::texts

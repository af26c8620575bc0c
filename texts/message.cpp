#include "texts/message.h"

#include "texts/table.h"

namespace tw::texts {

namespace {

// A reason that named the save ends where the path ended: at the end, a
// blank, a line break or Chinese text.
bool endsPath(const std::string& text, std::size_t end) {
    return end == text.size() || text[end] == ' ' || text[end] == '\n' ||
           static_cast<unsigned char>(text[end]) >= 0x80;
}

std::string withoutPath(std::string reason, const std::string& path) {
    if (path.empty()) return reason;
    for (std::size_t at = reason.find(path); at != std::string::npos; at = reason.find(path, at)) {
        std::size_t begin = at, end = at + path.size();
        // Only the path itself, not a longer path that begins with it (the
        // backup copy "<path>.bak").
        if (!endsPath(reason, end)) {
            at = end;
            continue;
        }
        // The path goes with the blanks that set it apart from Chinese text
        // around it: "存档文件 <path> 只有" becomes "存档文件只有"; between
        // two words one blank stays: "file <path> is" becomes "file is".
        const bool blankBefore = begin > 0 && reason[begin - 1] == ' ';
        const bool blankAfter = end < reason.size() && reason[end] == ' ';
        if (blankBefore) --begin;
        if (blankAfter) ++end;
        const bool wordBefore = begin > 0 && static_cast<unsigned char>(reason[begin - 1]) < 0x80;
        const bool wordAfter =
            end < reason.size() && static_cast<unsigned char>(reason[end]) < 0x80;
        if (blankBefore && blankAfter && wordBefore && wordAfter) --end;
        reason.erase(begin, end - begin);
        at = begin;
    }
    // A reason that ended in the path does not end in its colon.
    for (const std::string_view colon : {std::string_view("："), std::string_view(":")}) {
        if (reason.ends_with(colon)) reason.erase(reason.size() - colon.size());
    }
    return reason;
}

}  // namespace

std::string_view Template(MessageId key, Language language) {
    const Table& table = language == Language::Chinese ? chineseTable() : englishTable();
    const auto index = static_cast<std::size_t>(key);
    return index < table.size() ? table[index].text : std::string_view();
}

std::string Render(const Message& message, Language language) {
    switch (message.id) {
        case MessageId::Text:
            return message.text;
        case MessageId::Joined: {
            std::string text;
            for (const Message& piece : message.args) text += Render(piece, language);
            return text;
        }
        case MessageId::ReasonWithoutPath:
            return message.args.size() == 2 ? withoutPath(Render(message.args[0], language),
                                                          Render(message.args[1], language))
                                            : std::string();
        default:
            break;
    }
    const std::string_view pattern = Template(message.id, language);
    std::string text;
    text.reserve(pattern.size() + 64);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // "{N}": argument N (one digit).
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 1] >= '0' &&
            pattern[i + 1] <= '9' && pattern[i + 2] == '}') {
            const auto n = static_cast<std::size_t>(pattern[i + 1] - '0');
            if (n < message.args.size()) text += Render(message.args[n], language);
            i += 2;
            continue;
        }
        text += pattern[i];
    }
    return text;
}

Language LanguageOfLocale(std::string_view locale) {
    return locale.size() >= 2 && (locale[0] == 'z' || locale[0] == 'Z') &&
                   (locale[1] == 'h' || locale[1] == 'H')
               ? Language::Chinese
               : Language::English;
}

}  // namespace tw::texts

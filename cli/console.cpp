#include "cli/console.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "package/text_encoding.h"
#include "platform/platform.h"

#if defined(_WIN32)
#include "platform/win32/wide.h"
#else
#include <unistd.h>
#endif

namespace tw::cli {

namespace {

std::FILE* file(Stream stream) { return stream == Stream::Output ? stdout : stderr; }

#if defined(_WIN32)
HANDLE handle(Stream stream) {
    return GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool isConsole(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}
#endif

}  // namespace

texts::Language OutputLanguage() {
    static const texts::Language language = platform::userLanguage();
    return language;
}

namespace {

// `message` with each plain text in it (a name, a path, a text read from a
// file, the system's words) as Shown shows it. A text of line breaks alone is
// one of ours: the break between two of our lines.
texts::Message shown(texts::Message message) {
    if (message.id == texts::MessageId::Text &&
        message.text.find_first_not_of('\n') != std::string::npos)
        message.text = Shown(message.text);
    for (texts::Message& arg : message.args) arg = shown(std::move(arg));
    return message;
}

}  // namespace

std::string Shown(std::string_view text) { return package::shownText(text); }

std::string Say(const texts::Message& message) {
    return texts::Render(shown(message), OutputLanguage());
}

void Write(Stream stream, std::string_view text) {
    if (text.empty()) return;
    std::FILE* f = file(stream);
#if defined(_WIN32)
    if (const HANDLE h = handle(stream); isConsole(h)) {
        (void)std::fflush(f);
        const std::wstring wide = platform::widen(text);
        for (std::size_t done = 0; done < wide.size();) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
            if (!WriteConsoleW(h, wide.data() + done, chunk, &written, nullptr) || written == 0)
                break;
            done += written;
        }
        return;
    }
#endif
    // A terminal or pipe that takes no more output leaves nobody to tell.
    (void)std::fwrite(text.data(), 1, text.size(), f);
    if (stream == Stream::Error) (void)std::fflush(f);
}

bool IsTerminal(Stream stream) {
#if defined(_WIN32)
    return isConsole(handle(stream));
#else
    return isatty(fileno(file(stream))) != 0;
#endif
}

bool InputIsTerminal() {
#if defined(_WIN32)
    // The NUL device counts as a character device for _isatty; only a real
    // console can answer a question.
    return isConsole(GetStdHandle(STD_INPUT_HANDLE));
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

std::optional<std::string> ReadLine() {
    std::string line;
#if defined(_WIN32)
    if (const HANDLE in = GetStdHandle(STD_INPUT_HANDLE); isConsole(in)) {
        std::wstring wide;
        for (;;) {
            wchar_t c = 0;
            DWORD got = 0;
            if (!ReadConsoleW(in, &c, 1, &got, nullptr) || got == 0) {
                if (wide.empty()) return std::nullopt;
                break;
            }
            if (c == L'\n') break;
            if (c != L'\r') wide += c;
        }
        return platform::narrow(wide);
    }
#endif
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool AskYesNo(const std::string& question) {
    Err(question + "\n[y/N] ");
    std::optional<std::string> answer = ReadLine();
    if (!answer) return false;
    while (!answer->empty() && answer->back() == ' ') answer->pop_back();
    const std::string& a = *answer;
    return a == "y" || a == "Y" || a == "yes" || a == "Yes" || a == "是";
}

}  // namespace tw::cli

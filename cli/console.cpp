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

// `wide` in `codePage`, or nothing when the code page lacks a character of it.
std::optional<std::string> inCodePage(UINT codePage, std::wstring_view wide) {
    if (wide.empty()) return std::string();
    const int units = static_cast<int>(wide.size());
    BOOL lacking = FALSE;
    // UTF-8 holds everything, and takes neither flags nor the default's flag.
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL* lacks = utf8 ? nullptr : &lacking;
    const int size =
        WideCharToMultiByte(codePage, flags, wide.data(), units, nullptr, 0, nullptr, lacks);
    if (size <= 0 || lacking) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(codePage, flags, wide.data(), units, bytes.data(), size, nullptr,
                            lacks) != size ||
        lacking)
        return std::nullopt;
    return bytes;
}

// `wide` in `codePage`, each character the code page lacks as its escape.
std::string inCodePageEscaped(UINT codePage, std::wstring_view wide) {
    if (std::optional<std::string> whole = inCodePage(codePage, wide)) return *whole;
    std::string bytes;
    for (std::size_t i = 0; i < wide.size();) {
        const bool pair = i + 1 < wide.size() && wide[i] >= 0xD800 && wide[i] <= 0xDBFF &&
                          wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
        const std::wstring_view one = wide.substr(i, pair ? 2 : 1);
        if (std::optional<std::string> fits = inCodePage(codePage, one)) {
            bytes += *fits;
        } else {
            char escape[16];
            const unsigned c = pair ? 0x10000 + ((one[0] - 0xD800u) << 10) + (one[1] - 0xDC00u)
                                    : static_cast<unsigned>(one[0]);
            (void)std::snprintf(escape, sizeof escape, pair ? "\\U%08X" : "\\u%04X", c);
            bytes += escape;
        }
        i += one.size();
    }
    return bytes;
}

// The human text of a redirected stream as its bytes: the encoding is chosen
// by the stream's first text and kept.
std::string redirectedBytes(Stream stream, std::string_view text) {
    // Per stream: 0 undecided, else the code page; CP_UTF8 after a mark.
    static UINT chosen[2] = {0, 0};
    UINT& codePage = chosen[stream == Stream::Output ? 0 : 1];
    const std::wstring wide = platform::widen(text);
    if (codePage == 0) {
        const UINT console = GetConsoleOutputCP();
        if (console != 0 && console != CP_UTF8) {
            if (std::optional<std::string> fits = inCodePage(console, wide)) {
                codePage = console;
                return *fits;
            }
        }
        codePage = CP_UTF8;
        return "\xEF\xBB\xBF" + std::string(text);
    }
    return codePage == CP_UTF8 ? std::string(text) : inCodePageEscaped(codePage, wide);
}

// Writes `text` to a console as the text it is; false when `stream` is none.
bool writeConsole(Stream stream, std::string_view text) {
    const HANDLE h = handle(stream);
    if (!isConsole(h)) return false;
    (void)std::fflush(file(stream));
    const std::wstring wide = platform::widen(text);
    for (std::size_t done = 0; done < wide.size();) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
        if (!WriteConsoleW(h, wide.data() + done, chunk, &written, nullptr) || written == 0) break;
        done += written;
    }
    return true;
}
#endif

// Writes `bytes` as they are; a terminal or pipe that takes no more output
// leaves nobody to tell.
void writeBytes(Stream stream, std::string_view bytes) {
    std::FILE* f = file(stream);
    (void)std::fwrite(bytes.data(), 1, bytes.size(), f);
    if (stream == Stream::Error) (void)std::fflush(f);
}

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
#if defined(_WIN32)
    if (writeConsole(stream, text)) return;
    writeBytes(stream, redirectedBytes(stream, text));
#else
    writeBytes(stream, text);
#endif
}

void OutJson(std::string_view json) {
#if defined(_WIN32)
    if (writeConsole(Stream::Output, json)) return;
#endif
    writeBytes(Stream::Output, json);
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

// Every text tarnwell-cli shows or reads goes through here. Texts are UTF-8,
// all in one language: the user's (Say).
// On Windows a console gets them through the console's own wide-character
// calls, so Chinese shows correctly whatever the console's code page. Human
// text redirected to a file or a pipe is written in the console's output code
// page (GetConsoleOutputCP), as `type` and `more` read it, when that code page
// holds the stream's first text; later characters it lacks come out as
// \uHHHH (\UHHHHHHHH past U+FFFF). When it does not hold the first text, or
// there is no console code page, the stream is UTF-8 with a byte order mark.
// The JSON report is UTF-8 wherever it goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "texts/message.h"

namespace tw::cli {

// The language of everything tarnwell-cli shows (not its JSON): the user's,
// taken once from the system (platform::userLanguage).
texts::Language OutputLanguage();
// A name or text that comes from a file or folder as the human text shows it:
// control characters, DEL, C1 controls, bytes that are no UTF-8 and the
// marks that turn the text's direction escaped (package::shownText), so that
// nothing in a name can act on the terminal or pass for other text. The JSON
// holds such texts exact.
std::string Shown(std::string_view text);

// `message` in that language, each name and text in it as Shown shows it.
std::string Say(const texts::Message& message);

enum class Stream { Output, Error };

// Writes human text `text` (UTF-8) to standard output or standard error.
void Write(Stream stream, std::string_view text);
inline void Out(std::string_view text) { Write(Stream::Output, text); }
inline void Err(std::string_view text) { Write(Stream::Error, text); }
// Writes a JSON report (UTF-8) to standard output: as UTF-8 bytes, or on a
// console as the text it is.
void OutJson(std::string_view json);

// True when the stream is a terminal (a console on Windows).
bool IsTerminal(Stream stream);
// True when standard input is a terminal (a console on Windows).
bool InputIsTerminal();

// One line from standard input, without its line ending, as UTF-8; nothing
// at the end of the input.
std::optional<std::string> ReadLine();

// Shows `question` on standard error followed by "[y/N] " on a line of its
// own and reads the answer: true only for y, yes or 是.
bool AskYesNo(const std::string& question);

}  // namespace tw::cli

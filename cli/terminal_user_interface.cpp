#include "cli/terminal_user_interface.h"

#include <iostream>
#include <string>

#include "sync/synchronise_save.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tw::cli {

bool IsTerminal(std::FILE* stream) {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

TerminalUserInterface::TerminalUserInterface(bool assumeYes, bool progress, bool dryRun)
    : assumeYes_(assumeYes), progress_(progress), dryRun_(dryRun) {}

void TerminalUserInterface::reportMissingMarker(const std::string& filePath) {
    std::fprintf(stderr, "%s: %s\n", sync::kMissingMarkerMessage, filePath.c_str());
}

bool TerminalUserInterface::confirmRun() {
    if (assumeYes_) return true;
    std::fprintf(stderr, "%s\n%s\n[y/N] ", sync::kConfirmCaption, sync::kConfirmMessage);
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    while (!answer.empty() && (answer.back() == '\r' || answer.back() == ' ')) answer.pop_back();
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "是";
}

void TerminalUserInterface::saveFinished(const sync::SaveResult& result, std::size_t index,
                                         std::size_t total) {
    if (progress_) std::fprintf(stderr, "[%zu/%zu] ", index + 1, total);
    std::fprintf(stderr, "%s: ", result.path.c_str());
    switch (result.status) {
        case sync::SaveStatus::Synchronised:
            std::fprintf(stderr, "%s (%u texts written from the scenario, %u left alone)",
                         dryRun_ ? "would be synchronised" : "synchronised", result.texts.rewritten,
                         result.texts.leftAlone());
            break;
        case sync::SaveStatus::Unchanged:
            std::fprintf(
                stderr,
                "unchanged, already up to date (%u texts match the scenario, %u left alone)",
                result.texts.rewritten, result.texts.leftAlone());
            break;
        default:
            std::fprintf(stderr, "%s", sync::toString(result.status));
            break;
    }
    if (!result.message.empty()) std::fprintf(stderr, " - %s", result.message.c_str());
    std::fprintf(stderr, "\n");
}

void TerminalUserInterface::announceEnd(const std::string& message, bool success) {
    (void)success;
    std::fprintf(stderr, "%s\n", message.c_str());
}

}  // namespace tw::cli

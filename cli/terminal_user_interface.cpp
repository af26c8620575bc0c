#include "cli/terminal_user_interface.h"

#include <cstdio>
#include <string>

#include "cli/console.h"
#include "cli/interrupt.h"
#include "platform/platform.h"
#include "sync/synchronise_save.h"

namespace tw::cli {

namespace {

// The file name of a save path, at most `limit` bytes (cut between characters).
std::string shortName(const std::string& path, std::size_t limit) {
    std::string name = platform::fileNameOf(path);
    if (name.size() <= limit) return name;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut) + "...";
}

}  // namespace

ProgressLine::ProgressLine(bool enabled) : enabled_(enabled) {}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::update(std::size_t done, std::size_t total, const std::string& current) {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    done_ = done;
    total_ = total;
    current_ = shortName(current, 40);
    if (!ticker_.joinable() && !stopping_) ticker_ = std::thread([this] { tick(); });
    drawLocked();
}

void ProgressLine::print(const std::string& text) {
    std::lock_guard lock(mutex_);
    clearLocked();
    Err(text);
    if (enabled_ && !stopping_ && total_ > 0) drawLocked();
}

void ProgressLine::finish() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        clearLocked();
    }
    wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
}

void ProgressLine::drawLocked() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_)
            .count();
    char head[64];
    (void)std::snprintf(head, sizeof head, "[%zu/%zu saves done, %lld:%02lld] ", done_, total_,
                        static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
    const std::string text = head + current_;
    std::string out(1, '\r');
    out += text;
    if (text.size() < width_) {
        // Blanks over the rest of a longer line, then the text again for the cursor.
        out.append(width_ - text.size(), ' ');
        out += '\r';
        out += text;
    }
    Err(out);
    width_ = text.size();
    shown_ = true;
}

void ProgressLine::clearLocked() {
    if (!shown_) return;
    std::string blank(width_ + 2, ' ');
    blank.front() = blank.back() = '\r';
    Err(blank);
    shown_ = false;
    width_ = 0;
}

void ProgressLine::tick() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) {
        if (shown_) drawLocked();
    }
}

TerminalUserInterface::TerminalUserInterface(bool assumeYes, bool progress, bool dryRun)
    : assumeYes_(assumeYes), progress_(progress), dryRun_(dryRun), line_(progress) {}

void TerminalUserInterface::reportMissingMarker(const std::string& filePath) {
    line_.print(std::string(sync::kMissingMarkerMessage) + ": " + filePath + "\n");
}

bool TerminalUserInterface::confirmRun() {
    if (!assumeYes_ &&
        !AskYesNo(std::string(sync::kConfirmCaption) + "\n" + sync::kConfirmMessage)) {
        return false;
    }
    // From here on Ctrl+C lets the saves in flight be written first.
    CatchInterrupts();
    return true;
}

void TerminalUserInterface::saveStarting(const std::string& path, std::size_t index,
                                         std::size_t total) {
    line_.update(index, total, path);
}

bool TerminalUserInterface::stopRequested() { return InterruptRequested(); }

void TerminalUserInterface::saveFinished(const sync::SaveResult& result, std::size_t index,
                                         std::size_t total) {
    std::string text;
    if (progress_) {
        char number[48];
        (void)std::snprintf(number, sizeof number, "[%zu/%zu] ", index + 1, total);
        text = number;
    }
    text += result.path + ": ";
    // Of the fields given the scenario's text, how many changed and how many
    // held it already.
    const std::string changed = std::to_string(result.texts.changed);
    const std::string matched = std::to_string(result.texts.rewritten - result.texts.changed);
    const std::string leftAlone = std::to_string(result.texts.leftAlone());
    switch (result.status) {
        case sync::SaveStatus::Synchronised:
            text += std::string(dryRun_ ? "would be synchronised" : "synchronised") + " (" +
                    changed + (dryRun_ ? " texts would change, " : " texts changed, ") + matched +
                    " already matched the scenario, " + leftAlone + " left alone)";
            break;
        case sync::SaveStatus::Unchanged:
            text += "unchanged, already up to date (" + matched + " texts match the scenario, " +
                    leftAlone + " left alone)";
            break;
        default:
            text += sync::toString(result.status);
            break;
    }
    // A check names the scenario file each save takes its texts from.
    if (dryRun_ && !result.scenarioPath.empty())
        text += "（剧本文件 " + platform::fileNameOf(result.scenarioPath) + "）";
    if (!result.message.empty()) text += " - " + result.message;
    if (!result.backupPath.empty()) text += " (backup: " + result.backupPath + ")";
    line_.print(text + "\n");
    line_.update(index + 1, total, {});
}

void TerminalUserInterface::announceEnd(const std::string& message, bool success) {
    (void)success;
    line_.finish();
    Err(message + "\n");
}

}  // namespace tw::cli

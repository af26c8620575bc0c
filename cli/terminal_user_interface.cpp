#include "cli/terminal_user_interface.h"

#include <cstdio>
#include <string>

#include "cli/console.h"
#include "cli/interrupt.h"
#include "platform/platform.h"
#include "sync/synchronise_save.h"

namespace tw::cli {

namespace {

using texts::Message;
using texts::MessageId;

// The file name of a save path, at most `limit` bytes (cut between characters).
std::string shortName(const std::string& path, std::size_t limit) {
    std::string name = Shown(platform::fileNameOf(path));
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
    char time[32];
    (void)std::snprintf(time, sizeof time, "%lld:%02lld", static_cast<long long>(seconds / 60),
                        static_cast<long long>(seconds % 60));
    const std::string text =
        Say(Message(MessageId::CliProgress,
                    {Message::number(done_), Message::number(total_), std::string(time)})) +
        current_;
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

TerminalUserInterface::TerminalUserInterface(bool assumeYes, bool progress, bool dryRun, bool quiet)
    : assumeYes_(assumeYes),
      progress_(progress && !quiet),
      dryRun_(dryRun),
      quiet_(quiet),
      line_(progress && !quiet) {}

void TerminalUserInterface::reportMissingMarker(const std::string& filePath) {
    // The closing message lists the saves skipped for it.
    if (quiet_) return;
    line_.print(Say(MessageId::MissingMarker) + ": " + Shown(filePath) + "\n");
}

bool TerminalUserInterface::confirmRun() {
    if (!assumeYes_ && !AskYesNo(Say(MessageId::ConfirmQuestion))) {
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
    if (quiet_) return;
    std::string text;
    if (progress_) {
        char number[48];
        (void)std::snprintf(number, sizeof number, "[%zu/%zu] ", index + 1, total);
        text = number;
    }
    // Of the fields given the scenario's text, how many changed and how many
    // held it already.
    const Message changed = Message::number(result.texts.changed);
    const Message matched = Message::number(result.texts.rewritten - result.texts.changed);
    const Message leftAlone = Message::number(result.texts.leftAlone());
    switch (result.status) {
        case sync::SaveStatus::Synchronised:
            text += Say(Message(
                dryRun_ ? MessageId::CliSaveWouldBeSynchronised : MessageId::CliSaveSynchronised,
                {result.path, changed, matched, leftAlone}));
            break;
        case sync::SaveStatus::Unchanged:
            text += Say(Message(MessageId::CliSaveUnchanged, {result.path, matched, leftAlone}));
            break;
        case sync::SaveStatus::Skipped:
            text += Say(Message(MessageId::CliSaveSkipped, {result.path}));
            break;
        case sync::SaveStatus::Failed:
            text += Say(Message(MessageId::CliSaveFailed, {result.path}));
            break;
    }
    // A check names the scenario file each save takes its texts from.
    if (dryRun_ && !result.scenarioPath.empty())
        text +=
            Say(Message(MessageId::CliScenarioFile, {platform::fileNameOf(result.scenarioPath)}));
    if (!result.reason.empty()) text += Say(Message(MessageId::CliSaveReason, {result.reason}));
    if (!result.backupPath.empty())
        text += Say(Message(MessageId::CliSaveBackup, {result.backupPath}));
    line_.print(text + "\n");
    line_.update(index + 1, total, {});
}

void TerminalUserInterface::announceEnd(const Message& message, bool success) {
    (void)success;
    line_.finish();
    Err(Say(message) + "\n");
}

}  // namespace tw::cli

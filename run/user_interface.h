// What the synchronisation needs from whoever talks to the player: the dialog
// in Tarnwell.exe, the terminal in tarnwell-cli, a recorder in tests.
#pragma once

#include <cstddef>
#include <string>

#include "sync/synchronise_save.h"
#include "texts/message.h"

namespace tw::sync {

// Also reportMissingMarker (MarkerReporter): a game data file (a save or the
// scenario it names) has no block marker.
class UserInterface : public MarkerReporter {
  public:
    // The backup question before a run touches anything (caption
    // MessageId::WindowConfirmCaption, text WindowConfirmQuestion). True only for "Yes".
    virtual bool confirmRun() = 0;

    // The save that the run commits next (its codec work may already be
    // under way); for showing progress.
    virtual void saveStarting(const std::string& path, std::size_t index, std::size_t total) {
        (void)path, (void)index, (void)total;
    }

    // Asked between saves: true stops the run once the saves in flight are
    // committed. The answer may come from another thread (Ctrl+C, the
    // window's close box).
    virtual bool stopRequested() { return false; }

    // One save has been handled (called after each save of a run).
    virtual void saveFinished(const SaveResult& result, std::size_t index, std::size_t total) {
        (void)result, (void)index, (void)total;
    }

    // The run's closing message: MessageId::Completion alone when every save was
    // synchronised or already up to date, otherwise a message that says what
    // went wrong. `success` tells which. The window shows it in Chinese
    // (texts::Chinese), the command line in the user's language.
    virtual void announceEnd(const texts::Message& message, bool success) = 0;
};

}  // namespace tw::sync

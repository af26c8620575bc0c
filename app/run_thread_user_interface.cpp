/*
 * Carries the run's questions and progress to the dialog as events on the calling thread's stack.
 * This works because send returns only after the dialog has handled the event, so its pointers
 * stay valid and an answer can be written back into it.
 */
#include "app/run_thread_user_interface.h"

namespace tw::app {

void RunThreadUserInterface::send(RunEvent& event) const {
    SendMessageW(dialog_, kRunEventMessage, 0, reinterpret_cast<LPARAM>(&event));
}

void RunThreadUserInterface::reportMissingMarker(const std::string& filePath) {
    if (check_) return;
    RunEvent event{RunEvent::Kind::MissingMarker, &filePath};
    send(event);
}

bool RunThreadUserInterface::confirmRun() {
    if (check_) return true;
    RunEvent event{RunEvent::Kind::Confirm};
    send(event);
    // Stays false when the dialog did not handle the message, so the run is then not confirmed.
    return event.answer;
}

void RunThreadUserInterface::saveStarting(const std::string& path, std::size_t index,
                                          std::size_t total) {
    RunEvent event{RunEvent::Kind::Starting, &path, index, total};
    send(event);
}

void RunThreadUserInterface::saveFinished(const sync::SaveResult&, std::size_t index,
                                          std::size_t total) {
    RunEvent event{RunEvent::Kind::Finished, nullptr, index, total};
    send(event);
}

void RunThreadUserInterface::announceEnd(const texts::Message& message, bool success) {
    if (check_) return;
    const std::string text = texts::Chinese(message);
    RunEvent event{RunEvent::Kind::End, &text, 0, 0, success};
    send(event);
}

}  // namespace tw::app

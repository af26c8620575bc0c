#include "cli/interrupt.h"

#include <atomic>

#include "cli/sync_command.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace tw::cli {

namespace {

std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

#if defined(_WIN32)
BOOL WINAPI onControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // The second one ends the process at once. This runs on a thread the
    // console starts: ExitProcess would run the detach code of every library
    // (the codec's included) from here while the run's threads hold their
    // locks. TerminateProcess runs none; the codec workers end with the job
    // object they sit in, whose last handle this process then closes.
    if (requested.exchange(true)) TerminateProcess(GetCurrentProcess(), kExitInterrupted);
    return TRUE;
}
#else
void onInterrupt(int) {
    if (requested.exchange(true)) _exit(kExitInterrupted);
}
#endif

}  // namespace

void CatchInterrupts() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(onControl, TRUE);
#else
    // A program started with Ctrl+C ignored (in the background) keeps ignoring it.
    struct sigaction old {};
    if (sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls are restarted: the run itself decides where to stop.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
#endif
}

bool InterruptRequested() { return requested.load(); }

}  // namespace tw::cli

// Ctrl+C during a run: the first one asks the run to stop (the saves in
// flight get a short grace to be written, then are left as they are); a
// second one ends the process at once (every save is still either its old or
// its new self, since each is replaced in one step).
#pragma once

namespace tw::cli {

// From now on Ctrl+C (SIGINT; on Windows CTRL_C_EVENT and CTRL_BREAK_EVENT)
// sets the stop request instead of ending the process. Until then it ends
// the process as usual, which is right while nothing has been touched.
void CatchInterrupts();

// True once Ctrl+C was pressed after CatchInterrupts.
bool InterruptRequested();

}  // namespace tw::cli

// Our own program started again as a helper process, and the two-way byte
// channel between it and us. The portable core uses this to run the codec in
// worker processes; posix/ and win32/ implement it.
//
// The channel reaches the helper as its standard input (and, on POSIX,
// output); nothing else is handed to it (POSIX: every other descriptor is
// closed; Windows: only the pipe's handle and the null device are inherited),
// and it never shows a window or opens a console. The helper moves the
// channel to handles of its own and points its standard input, output and
// error at the null device, so that nothing a library in it prints reaches
// the channel. A helper ends with the process that started it: POSIX asks the
// kernel for SIGKILL when the starting thread goes away; Windows puts every
// helper in a job object that ends them when this process ends. Either way
// the channel reads as closed once the other side is gone.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tw::platform {

// The moment a transfer gives up; none: wait as long as it takes.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

enum class IoStatus {
    Done,      // every byte was transferred
    Closed,    // the other side is gone (end of file, broken pipe, process ended)
    TimedOut,  // the deadline passed first
};

// One end of a two-way byte stream.
class Channel {
  public:
    virtual ~Channel() = default;
    // Writes all of `bytes`.
    virtual IoStatus writeAll(std::span<const uint8_t> bytes, Deadline deadline) = 0;
    // Fills all of `bytes`.
    virtual IoStatus readExact(std::span<uint8_t> bytes, Deadline deadline) = 0;
};

// A helper process and the channel to its standard input and output. The
// destructor kills the process if it still runs and waits for it.
class ChildProcess : public Channel {
  public:
    // Ends the process at once. May be called from any thread while another
    // thread is reading or writing; that transfer then reports Closed.
    virtual void kill() = 0;
    // The system's process id.
    virtual long id() const = 0;
    // Lets the process go: closes our end of the channel, so that a helper
    // waiting for its next request ends on its own (giving back what it
    // holds), and waits up to `grace` for that; kills it only if it does not
    // end in time. True when it ended on its own. Call it from the thread
    // that uses the channel, once no transfer is under way.
    virtual bool finish(std::chrono::milliseconds grace) = 0;
};

// Starts `program` with `arguments` (the program name is added as the first
// argument). Throws FileError (operation "start") when it cannot be started.
// POSIX: the helper's parent-death signal belongs to the calling thread, so
// start helpers from a thread that lives as long as they should.
std::unique_ptr<ChildProcess> startChildProcess(const std::string& program,
                                                const std::vector<std::string>& arguments);

// What a helper learns of the process that started it.
struct ParentChannel {
    // The channel to it; null when the helper must not serve it.
    std::unique_ptr<Channel> channel;
    // Why not, in a line for the helper's standard error (English).
    std::string refusal;
};

// In a helper: the channel to the process that started it, on handles of
// its own, after pointing standard input, output and error at the null
// device, arranging to end when that process ends and to ignore the
// terminal's interrupt (the starting process decides when a helper stops).
// Call it before loading any library. The helper serves its own parent
// only, so the channel comes only when standard input is the kind of
// channel startChildProcess gives and the process at its other end is this
// same program. POSIX: a Unix socket whose peer (SO_PEERCRED) is the parent
// process, of the same user, running the very file this process runs
// (/proc/PID/exe). Windows: the client end of a named pipe whose server
// process (GetNamedPipeServerProcessId) runs this process's image file.
// Anything else (a terminal, a file, a shell's pipe, the null device, a
// socket or pipe of another program) leaves everything as it was and gives
// no channel, with the refusal: the helper was started by hand.
ParentChannel parentChannel();

// The full path of the running executable. Throws FileError.
std::string executablePath();

// This process's command-line arguments after the program name, UTF-8.
std::vector<std::string> commandLineArguments();

}  // namespace tw::platform

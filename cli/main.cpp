// tarnwell-cli: the command-line front end of the save synchronisation.
#include <string>
#include <vector>

#include "cli/sync_command.h"
#include "platform/library.h"
#include "workers/codec_worker.h"

#if defined(_WIN32)
#include "platform/win32/wide.h"

// The arguments arrive as UTF-16, whatever the system's code page, and are
// turned into UTF-8 here, once.
int wmain(int argc, wchar_t** argv) {
    // Before anything loads a library: none from this program's folder, the
    // current folder or PATH by a bare name.
    tw::platform::limitLibrarySearch();
    // Started again by ourselves to run the codec: nothing else happens.
    if (const auto code = tw::sync::RunCodecWorkerIfAsked()) return *code;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(tw::platform::narrow(argv[i]));
    return tw::cli::RunTarnwellCli(args);
}
#else
int main(int argc, char** argv) {
    // Before anything loads a library: none from this program's folder, the
    // current folder or PATH by a bare name.
    tw::platform::limitLibrarySearch();
    // Started again by ourselves to run the codec: nothing else happens.
    if (const auto code = tw::sync::RunCodecWorkerIfAsked()) return *code;
    return tw::cli::RunTarnwellCli(std::vector<std::string>(argv + 1, argv + argc));
}
#endif

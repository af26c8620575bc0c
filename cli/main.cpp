// tarnwell-cli: the command-line front end of the save synchronisation.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/sync_command.h"
#include "sync/codec_worker.h"

int main(int argc, char** argv) {
    // Started again by ourselves to run the codec: nothing else happens.
    if (const auto code = tw::sync::RunCodecWorkerIfAsked()) return *code;
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const tw::cli::CommandLine line = tw::cli::ParseCommandLine(args, error);
    if (!error.empty()) {
        std::fprintf(stderr, "tarnwell-cli: %s\n\n%s", error.c_str(), tw::cli::kUsage);
        return tw::cli::kExitUsage;
    }
    if (line.help) {
        std::fputs(tw::cli::kUsage, stdout);
        return tw::cli::kExitSuccess;
    }
    if (line.about) return tw::cli::RunAboutCommand();
    return tw::cli::RunSyncCommand(line);
}

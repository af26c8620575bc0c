// The options of tarnwell-cli and their parsing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tw::cli {

struct CommandLine {
    bool help = false;
    bool about = false;                // `about` or --about: show the information text
    std::optional<std::string> game;   // --game DIR
    std::optional<std::string> saves;  // --saves DIR
    std::optional<std::string> codec;  // --codec FILE
    bool yes = false;
    bool dryRun = false;
    bool json = false;
    std::optional<std::size_t> jobs;  // --jobs N: saves in flight at once
};

// Parses the arguments after the program name. A usage error is returned as
// its message in `error` (and the result is then not to be used).
CommandLine ParseCommandLine(const std::vector<std::string>& args, std::string& error);

extern const char* const kUsage;

}  // namespace tw::cli

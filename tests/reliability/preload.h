// LD_PRELOAD for running tarnwell-cli with the fault library: a sanitizer
// runtime that the tool is linked with has to come first in the list.
#pragma once

#include <cstdio>
#include <string>

namespace tw::reliability {

// The AddressSanitizer runtime tarnwell-cli loads, or "" when it has none.
inline std::string sanitizerRuntimeOfCli() {
    const std::string command = std::string("ldd '") + TW_CLI_PATH + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string found;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        const std::string text = line;
        if (text.find("libasan") == std::string::npos &&
            text.find("libclang_rt.asan") == std::string::npos)
            continue;
        const auto arrow = text.find("=> ");
        if (arrow == std::string::npos) continue;
        const auto start = arrow + 3;
        found = text.substr(start, text.find(' ', start) - start);
    }
    ::pclose(pipe);
    return found;
}

// The LD_PRELOAD value that puts the fault library into tarnwell-cli.
inline std::string faultPreload() {
    static const std::string runtime = sanitizerRuntimeOfCli();
    return runtime.empty() ? std::string(TW_FAULT_SHIM_PATH) : runtime + ":" + TW_FAULT_SHIM_PATH;
}

}  // namespace tw::reliability

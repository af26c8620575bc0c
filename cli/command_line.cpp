#include "cli/command_line.h"

#include <cstdlib>

namespace tw::cli {

const char* const kUsage =
    "usage: tarnwell-cli sync [--game DIR] [--saves DIR] [--codec FILE] [--yes] [--dry-run] "
    "[--json] [--jobs N]\n"
    "       tarnwell-cli about\n"
    "\n"
    "Rewrites the texts of every *.n14 save in the save folder to match the scenario\n"
    "files installed in the game folder.\n"
    "\n"
    "  --game DIR     the game folder, holding NOBU14.exe and SCENARIO/ (default: this\n"
    "                 program's folder)\n"
    "  --saves DIR    the save folder (default: Documents/TecmoKoei/NOBU14/savedata/)\n"
    "  --codec FILE   the codec library to load (default: the library the embedded\n"
    "                 record text names, from the game folder)\n"
    "  --yes          do not ask before changing the saves\n"
    "  --dry-run      do everything but write the saves\n"
    "  --json         write the report as JSON on standard output\n"
    "  --jobs N       saves in flight at once (default: one per core, at most 8)\n"
    "  --help         show this text\n"
    "  --about        show the information text of the embedded package (also: about)\n"
    "\n"
    "Exit status: 0 every save synchronised or already up to date; 1 a save was\n"
    "skipped or failed, a file error stopped the run, or there was nothing to do;\n"
    "2 a usage error, a start-up failure, or the run was not confirmed.\n";

CommandLine ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
    CommandLine line;
    bool sawCommand = false;
    error.clear();
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        auto value = [&](std::optional<std::string>& into) {
            if (inlineValue) {
                into = *inlineValue;
            } else if (i + 1 < args.size()) {
                into = args[++i];
            } else {
                error = "option " + arg + " needs a value";
                return;
            }
            if (into->empty()) error = "option " + arg + " needs a non-empty value";
        };
        auto flag = [&](bool& into) {
            if (inlineValue) error = "option " + arg + " takes no value";
            into = true;
        };

        if (arg == "--help" || arg == "-h") {
            line.help = true;
        } else if (arg == "--game") {
            value(line.game);
        } else if (arg == "--saves") {
            value(line.saves);
        } else if (arg == "--codec") {
            value(line.codec);
        } else if (arg == "--yes" || arg == "-y") {
            flag(line.yes);
        } else if (arg == "--about") {
            flag(line.about);
        } else if (arg == "--dry-run") {
            flag(line.dryRun);
        } else if (arg == "--json") {
            flag(line.json);
        } else if (arg == "--jobs" || arg == "-j") {
            std::optional<std::string> text;
            value(text);
            if (error.empty()) {
                char* end = nullptr;
                const unsigned long n = std::strtoul(text->c_str(), &end, 10);
                if (*end != '\0' || n == 0 || n > 64 || (*text)[0] == '-')
                    error = "option " + arg + " needs a number from 1 to 64";
                else
                    line.jobs = n;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + arg;
        } else if (!sawCommand && arg == "sync") {
            sawCommand = true;
        } else if (!sawCommand && arg == "about") {
            sawCommand = true;
            line.about = true;
        } else {
            error = sawCommand ? "unexpected argument " + arg : "unknown command " + arg;
        }
        if (!error.empty()) return line;
    }
    if (!line.help && !line.about && !sawCommand) error = "no command given";
    return line;
}

}  // namespace tw::cli

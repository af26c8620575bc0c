// tarnwell-demo OUTDIR [--small] [--seed N]: writes a demo game folder and
// save folder for trying tarnwell-cli.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "demo_data.h"

int main(int argc, char** argv) {
    std::string out;
    tw::demo::Scale scale = tw::demo::Scale::Full;
    uint32_t seed = 14;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--small") {
            scale = tw::demo::Scale::Small;
        } else if (arg == "--seed" && i + 1 < argc) {
            seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--help" || arg == "-h") {
            (void)std::printf(
                "usage: tarnwell-demo OUTDIR [--small] [--seed N]\n"
                "  writes OUTDIR/game (NOBU14.exe, SCENARIO/scedaNN.n14) and OUTDIR/saves\n");
            return 0;
        } else if (!arg.empty() && arg[0] != '-' && out.empty()) {
            out = arg;
        } else {
            (void)std::fprintf(stderr, "tarnwell-demo: unexpected argument '%s' (try --help)\n",
                               arg.c_str());
            return 2;
        }
    }
    if (out.empty()) {
        (void)std::fprintf(stderr, "usage: tarnwell-demo OUTDIR [--small] [--seed N]\n");
        return 2;
    }
    try {
        const tw::demo::DemoSummary summary = tw::demo::WriteDemo(out, scale, seed);
        (void)std::printf("game folder:  %s\n", summary.gameDirectory.c_str());
        for (std::size_t i = 0; i < summary.scenarios.size(); ++i) {
            (void)std::printf("  SCENARIO/sceda%02d.n14  decoded stream %llu bytes\n",
                              summary.scenarios[i],
                              static_cast<unsigned long long>(summary.scenarioStreamSizes[i]));
        }
        (void)std::printf("save folder:  %s\n", summary.saveDirectory.c_str());
        for (const tw::demo::DemoSave& save : summary.saves) {
            (void)std::printf("  %-18s scenario %2d  %-22s", save.name.c_str(), save.scenario,
                              save.kind.c_str());
            if (save.textFields)
                (void)std::printf("  %u text fields, %u differ", save.textFields,
                                  save.changedFields);
            (void)std::printf("\n");
        }
        (void)std::printf(
            "  old.n14/           a folder (not a save)\n  notes.txt          not a save\n");
    } catch (const std::exception& e) {
        (void)std::fprintf(stderr, "tarnwell-demo: %s\n", e.what());
        return 1;
    }
    return 0;
}

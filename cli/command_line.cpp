#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <deque>

namespace tw::cli {

const char* const kUsage =
    "usage: tarnwell-cli sync [--game DIR] [--saves DIR] [--codec FILE] [--yes] [--dry-run]\n"
    "                         [--json] [--no-backup] [--jobs N] [--only NAME]...\n"
    "       tarnwell-cli restore [--saves DIR] [--from SET] [--yes] [--force] [--dry-run] "
    "[--json]\n"
    "                            [--only NAME]...\n"
    "       tarnwell-cli backups [--saves DIR] [--json]\n"
    "       tarnwell-cli backups [--saves DIR] --show SET [--json]\n"
    "       tarnwell-cli backups [--saves DIR] --delete SET [--yes]\n"
    "       tarnwell-cli about\n"
    "\n"
    "sync     rewrites the texts of every *.n14 save in the save folder to match the\n"
    "         scenario files installed in the game folder, keeping a backup set of the\n"
    "         saves it rewrites\n"
    "restore  puts back the saves of the newest backup set (or of SET)\n"
    "backups  lists the backup sets of the save folder, newest first, and whether\n"
    "         their copies are intact; with --show, the saves of one set and what\n"
    "         restoring each would do; with --delete,\n"
    "         deletes one set: the copies its manifest names, the manifest, and the\n"
    "         set's folder if that is then empty\n"
    "about    shows the information text of the embedded package (also: --about)\n"
    "\n"
    "  --game DIR     the game folder, holding NOBU14.exe and SCENARIO/ (default: this\n"
    "                 program's folder)\n"
    "  --saves DIR    the save folder (default: Documents/TecmoKoei/NOBU14/savedata/)\n"
    "  --codec FILE   the codec library to load (default: the library the embedded\n"
    "                 record text names, from the game folder)\n"
    "  --yes          do not ask before changing the saves or deleting a set\n"
    "  --dry-run      do everything but write the saves\n"
    "  --json         write the report as JSON on standard output\n"
    "  --no-backup    make no backup set of the saves this run rewrites\n"
    "  --jobs N       saves in flight at once, 1 to 64 (default: the number of cores,\n"
    "                 at most 8)\n"
    "  --from SET     the backup set to restore: a folder name in the save folder's\n"
    "                 Tarnwell-backups/, or the path of a set folder\n"
    "  --delete SET   the backup set to delete, named as for --from\n"
    "  --show SET     the backup set whose saves to list, named as for --from\n"
    "  --only NAME    only the save of this file name in the save folder (sync) or\n"
    "                 in the set (restore); repeat it for more saves\n"
    "  --force        also restore saves that were saved over after the run\n"
    "  --help         show this text\n"
    "\n"
    "Exit status of sync: 0 every save synchronised or already up to date; 1 a save\n"
    "was skipped or failed, a file error stopped the run, or there was nothing to do;\n"
    "2 a usage error, a start-up failure, or the run was not confirmed; 130 stopped\n"
    "by Ctrl+C once the saves in flight were written.\n"
    "Exit status of restore: 0 every save of the set restored or already as backed\n"
    "up; 1 a save was left alone or failed; 2 a usage error, no backup set, the game\n"
    "running or a save folder that refuses a new file.\n"
    "Exit status of backups: 0 listed (also when there is none) or deleted; 1 a file\n"
    "of the set could not be deleted; 2 a usage error, no such save folder or set,\n"
    "or the deletion was not confirmed.\n"
    "Exit status 3 (sync, restore, backups --delete): another Tarnwell program is\n"
    "reading or writing the same save folder; nothing was touched.\n";

namespace {

// An option value that names something: never empty.
const CLI::Validator kNonEmpty(
    [](std::string& value) {
        return value.empty() ? std::string("needs a non-empty value") : std::string();
    },
    "", "non-empty");

// A text option whose presence is kept in `into` once parsing is done.
struct TextOption {
    CLI::Option* option = nullptr;
    std::string value;
    std::optional<std::string>* into = nullptr;
};

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
    CommandLine line;
    error.clear();

    CLI::App app{"", "tarnwell-cli"};
    app.set_help_flag();  // --help shows kUsage, not the library's own text
    app.add_flag("-h,--help", line.help);
    app.add_flag("--about", line.about)->disable_flag_override();
    app.require_subcommand(0, 1);

    std::deque<TextOption> texts;  // the options keep pointers to the values
    auto text = [&](CLI::App* command, const std::string& name, const std::string& kind,
                    std::optional<std::string>& into) {
        TextOption& t = texts.emplace_back();
        t.into = &into;
        t.option = command->add_option(name, t.value)->type_name(kind)->check(kNonEmpty);
    };
    auto flag = [](CLI::App* command, const std::string& name, bool& into) {
        command->add_flag(name, into)->disable_flag_override();
    };
    auto subcommand = [&](const std::string& name) {
        CLI::App* command = app.add_subcommand(name);
        command->fallthrough();  // --help and --about after the command name
        return command;
    };

    unsigned jobs = 0;
    CLI::App* sync = subcommand("sync");
    text(sync, "--game", "DIR", line.game);
    text(sync, "--saves", "DIR", line.saves);
    text(sync, "--codec", "FILE", line.codec);
    flag(sync, "-y,--yes", line.yes);
    flag(sync, "--dry-run", line.dryRun);
    flag(sync, "--json", line.json);
    flag(sync, "--no-backup", line.noBackup);
    CLI::Option* jobsOption =
        sync->add_option("--jobs", jobs)->type_name("N")->check(CLI::Range(1u, 64u));
    // One name per --only, given as often as there are saves.
    auto names = [&](CLI::App* command) {
        command->add_option("--only", line.only)
            ->type_name("NAME")
            ->check(kNonEmpty)
            ->expected(1)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    };
    names(sync);

    CLI::App* restore = subcommand("restore");
    text(restore, "--saves", "DIR", line.saves);
    text(restore, "--from", "SET", line.from);
    flag(restore, "-y,--yes", line.yes);
    flag(restore, "--force", line.force);
    flag(restore, "--dry-run", line.dryRun);
    flag(restore, "--json", line.json);
    names(restore);

    CLI::App* backups = subcommand("backups");
    text(backups, "--saves", "DIR", line.saves);
    flag(backups, "--json", line.json);
    text(backups, "--delete", "SET", line.deleteSet);
    text(backups, "--show", "SET", line.show);
    flag(backups, "-y,--yes", line.yes);

    CLI::App* about = subcommand("about");

    const std::string commands[] = {"sync", "restore", "backups", "about"};
    if (!args.empty() && !args[0].empty() && args[0][0] != '-' &&
        std::find(std::begin(commands), std::end(commands), args[0]) == std::end(commands)) {
        error = "unknown command " + args[0];
        return line;
    }
    try {
        // The library takes the arguments last first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        error = e.what();
        if (error.empty()) error = "cannot read the command line";
        return line;
    }

    for (const TextOption& t : texts) {
        if (t.option->count() > 0) *t.into = t.value;
    }
    if (jobsOption->count() > 0) line.jobs = jobs;
    if (sync->parsed()) {
        line.command = Command::Sync;
    } else if (restore->parsed()) {
        line.command = Command::Restore;
    } else if (backups->parsed()) {
        line.command = Command::Backups;
        // Only a deletion asks first.
        if (line.yes && !line.deleteSet) error = "--yes goes with --delete";
        if (line.show && line.deleteSet) error = "--show and --delete go one at a time";
    } else if (about->parsed()) {
        line.command = Command::About;
        line.about = true;
    } else if (line.about) {
        line.command = Command::About;
    } else if (!line.help) {
        error = "no command given";
    }
    return line;
}

}  // namespace tw::cli

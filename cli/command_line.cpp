#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <deque>

#include "platform/library.h"

namespace tw::cli {

namespace {

using texts::Message;
using texts::MessageId;

// A text option whose presence is kept in `into` once parsing is done.
struct TextOption {
    std::string name;
    CLI::Option* option = nullptr;
    std::string value;
    std::optional<std::string>* into = nullptr;
};

// True for a word that is an option, not a value: a dash and a letter or a
// second dash after it ("--json", "-y", "--"); "-" alone and "-1" are values.
bool isOptionName(const std::string& word) {
    if (word.size() < 2 || word[0] != '-') return false;
    const char next = word[1];
    return next == '-' || (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z');
}

// What is wrong with the option that a CLI::ArgumentMismatch is about, in our
// own words. The library tells the kind of mistake by the error's type, its
// words being English only; which option, and how, is found here from the
// words given, against the options the commands declare: a flag given a
// value, an option that takes a value left last without one, or one that
// is taken once given again.
Message argumentMismatch(const std::vector<std::string>& args, const CLI::App& app) {
    const auto optionNamed = [&](const std::string& name) -> const CLI::Option* {
        for (const CLI::App* command : app.get_subcommands({}))
            for (const CLI::Option* option : command->get_options())
                if (option->check_name(name)) return option;
        for (const CLI::Option* option : app.get_options())
            if (option->check_name(name)) return option;
        return nullptr;
    };
    std::vector<const CLI::Option*> seen;
    for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        const std::size_t equals = args[i].find('=');
        const std::string name = args[i].substr(0, equals);
        const CLI::Option* option = isOptionName(name) ? optionNamed(name) : nullptr;
        if (option == nullptr) continue;
        if (option->get_items_expected_max() == 0) {  // a flag
            if (equals != std::string::npos)
                return Message(MessageId::CliOptionTakesNoValue, {name});
            continue;
        }
        if (equals == std::string::npos) {
            if (i + 1 == args.size()) return Message(MessageId::CliOptionNeedsValue, {name});
            ++i;  // its value
        }
        if (option->get_multi_option_policy() != CLI::MultiOptionPolicy::Throw) continue;
        if (std::find(seen.begin(), seen.end(), option) != seen.end())
            return Message(MessageId::CliOptionGivenTwice, {name});
        seen.push_back(option);
    }
    return Message(MessageId::CliBadCommandLine);
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args, texts::Message& error) {
    CommandLine line;
    error = {};

    CLI::App app{"", "tarnwell-cli"};
    app.set_help_flag();  // --help shows our usage text, not the library's own
    // Arguments no command takes are told in our own words, below.
    app.allow_extras();
    app.add_flag("-h,--help", line.help);
    app.add_flag("--about", line.about)->disable_flag_override();
    app.add_flag("-V,--version", line.version)->disable_flag_override();
    app.require_subcommand(0, 1);

    std::deque<TextOption> texts;  // the options keep pointers to the values
    auto text = [&](CLI::App* command, const std::string& name, const std::string& kind,
                    std::optional<std::string>& into) {
        TextOption& t = texts.emplace_back();
        t.name = name;
        t.into = &into;
        t.option = command->add_option(name, t.value)->type_name(kind);
    };
    auto flag = [](CLI::App* command, const std::string& name, bool& into) {
        command->add_flag(name, into)->disable_flag_override();
    };
    auto subcommand = [&](const std::string& name) {
        CLI::App* command = app.add_subcommand(name);
        command->fallthrough();  // --help, --about and --version after the command name
        command->allow_extras();
        return command;
    };

    std::string jobs;
    CLI::App* sync = subcommand("sync");
    text(sync, "--game", "DIR", line.game);
    text(sync, "--saves", "DIR", line.saves);
    text(sync, "--codec", "FILE", line.codec);
    flag(sync, "-y,--yes", line.yes);
    flag(sync, "--dry-run", line.dryRun);
    flag(sync, "--json", line.json);
    flag(sync, "--quiet", line.quiet);
    flag(sync, "--no-backup", line.noBackup);
    CLI::Option* jobsOption = sync->add_option("--jobs", jobs)->type_name("N");
    // One name per --only, given as often as there are saves.
    auto names = [&](CLI::App* command) {
        command->add_option("--only", line.only)
            ->type_name("NAME")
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
    flag(restore, "--quiet", line.quiet);
    names(restore);

    CLI::App* backups = subcommand("backups");
    text(backups, "--saves", "DIR", line.saves);
    flag(backups, "--json", line.json);
    text(backups, "--delete", "SET", line.deleteSet);
    text(backups, "--show", "SET", line.show);
    flag(backups, "-y,--yes", line.yes);

    CLI::App* about = subcommand("about");
    flag(about, "--json", line.json);

    const std::string commands[] = {"sync", "restore", "backups", "about"};
    if (!args.empty() && !args[0].empty() && args[0][0] != '-' &&
        std::find(std::begin(commands), std::end(commands), args[0]) == std::end(commands)) {
        error = Message(MessageId::CliUnknownCommand, {args[0]});
        return line;
    }
    try {
        // The library takes the arguments last first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ArgumentMismatch&) {
        error = argumentMismatch(args, app);
        return line;
    } catch (const CLI::ParseError&) {
        error = Message(MessageId::CliBadCommandLine);
        return line;
    }
    // After the "--" that ends the options, a word is an argument, and no
    // command takes one.
    for (const std::string& extra : app.remaining(true)) {
        if (extra == "--") continue;
        error = Message(MessageId::CliUnexpectedArgument, {extra});
        return line;
    }

    // An option's value is never another option: `--saves --json`, where a
    // script's variable came out empty, is a value missing.
    for (const TextOption& t : texts) {
        if (t.option->count() > 0 && isOptionName(t.value)) {
            error = Message(MessageId::CliOptionNeedsValue, {t.name});
            return line;
        }
    }
    if (std::any_of(line.only.begin(), line.only.end(), isOptionName)) {
        error = Message(MessageId::CliOptionNeedsValue, {"--only"});
        return line;
    }
    if (jobsOption->count() > 0 && isOptionName(jobs)) {
        error = Message(MessageId::CliOptionNeedsValue, {"--jobs"});
        return line;
    }
    for (const TextOption& t : texts) {
        if (t.option->count() == 0) continue;
        // An option value that names something: never empty.
        if (t.value.empty()) {
            error = Message(MessageId::CliOptionNeedsNonEmptyValue, {t.name});
            return line;
        }
        *t.into = t.value;
    }
    // The codec library is loaded by the absolute path of an existing file,
    // never looked for by a bare name along the system's search order.
    if (line.codec) {
        const std::optional<std::string> file = platform::absoluteFilePath(*line.codec);
        if (!file) {
            error = Message(MessageId::CliCodecNotAFile, {*line.codec});
            return line;
        }
        line.codec = *file;
    }
    // A save's file name: never empty either.
    if (std::find(line.only.begin(), line.only.end(), std::string()) != line.only.end()) {
        error = Message(MessageId::CliOptionNeedsNonEmptyValue, {"--only"});
        return line;
    }
    if (jobsOption->count() > 0) {
        unsigned n = 0;
        const bool digits = !jobs.empty() && jobs.size() <= 2 &&
                            jobs.find_first_not_of("0123456789") == std::string::npos;
        if (digits) n = static_cast<unsigned>(std::stoul(jobs));
        if (!digits || n < 1 || n > kMaxJobs) {
            error = Message(MessageId::CliJobsOutOfRange, {jobs});
            return line;
        }
        line.jobs = n;
    }
    if (sync->parsed()) {
        line.command = Command::Sync;
    } else if (restore->parsed()) {
        line.command = Command::Restore;
    } else if (backups->parsed()) {
        line.command = Command::Backups;
        // Only a deletion asks first.
        if (line.yes && !line.deleteSet) error = Message(MessageId::CliYesWithoutDelete);
        if (line.show && line.deleteSet) error = Message(MessageId::CliShowWithDelete);
    } else if (about->parsed()) {
        line.command = Command::About;
        line.about = true;
    } else if (line.about) {
        line.command = Command::About;
    } else if (!line.help && !line.version) {
        error = Message(MessageId::CliNoCommand);
    }
    return line;
}

UsageErrorContext ContextOfUnparsed(const std::vector<std::string>& args) {
    UsageErrorContext context;
    // The options, up to the "--" that ends them.
    const auto end = std::find(args.begin(), args.end(), "--");
    const auto given = [&](const char* option) {
        return std::find(args.begin(), end, option) != end;
    };
    if (!args.empty() && args.begin() != end) {
        for (const char* name : {"sync", "restore", "backups", "about"})
            if (args[0] == name) context.command = name;
    }
    // Each form of `backups` by the name its reports carry.
    if (context.command == "backups" && given("--delete")) context.command = "backups-delete";
    if (context.command == "backups" && given("--show")) context.command = "backups-show";
    context.json = given("--json");
    context.dryRun = given("--dry-run");
    return context;
}

}  // namespace tw::cli

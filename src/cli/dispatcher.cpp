/*
 * Splits a command line into options, a command name of one or two words, and that command's
 * arguments, then builds the named command from the table and runs it or prints help. scanArgs
 * does the splitting, using longestPrefixName to choose between a one-word and a two-word name;
 * dispatch takes its result and decides the status. commandListing and commandHelp render help
 * text, calling table factories only to read synopses.
 */
#include "cli/dispatcher.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace cli {

namespace {

bool startsWithDash(const std::string& s) { return !s.empty() && s[0] == '-'; }

// The longest table name that is a prefix of `text`, provided it ends there or
// at a space; otherwise nothing (the caller then takes the first word alone).
std::string longestPrefixName(const std::string& text, const CommandTable& table) {
    std::string best;
    for (const auto& [name, factory] : table) {
        // Names are compared as raw string prefixes, and the word boundary is checked afterwards
        // on the longest match only: for "apps getx", "apps get" wins but is followed by 'x', so
        // nothing is returned and "apps" is not retried.
        if (name.size() > best.size() && text.starts_with(name)) best = name;
    }
    if (best.empty() || (text.size() > best.size() && text[best.size()] != ' ')) return {};
    return best;
}

}  // namespace

ScannedArgs scanArgs(const std::vector<std::string>& args, const CommandTable& table) {
    ScannedArgs out;
    bool commandFound = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") break;
        // Help flags count anywhere before "--", even after the command, where they also stay in
        // its arguments: {"apps","get","-h"} sets isHelp and passes {"-h"}.
        if (arg == "-h" || arg == "-help" || arg == "--help") {
            out.isHelp = true;
            continue;
        }
        if (!commandFound) {
            if (arg == "-v" || arg == "-version" || arg == "--version") {
                out.isVersion = true;
                continue;
            }
            if (startsWithDash(arg)) out.topFlags.push_back(arg);
        }
        // Empty words and options never start the command; once it is found, later iterations only
        // look for help flags and "--".
        if (commandFound || arg.empty() || startsWithDash(arg)) continue;

        commandFound = true;
        std::size_t nameWords = 1;
        if (arg.find(' ') != std::string::npos) {
            // A word with a space is always an argument, never part of a name.
            out.subcommand.clear();
        } else {
            std::size_t end = i;
            // The run of candidate name words stops at an empty word, one with a space, or an
            // option. For {"apps","get","web"} it joins to "apps get web", whose longest name is
            // "apps get", so nameWords is 2 and the arguments are {"web"}.
            while (end < args.size() && !args[end].empty() && args[end].find(' ') == std::string::npos &&
                   !startsWithDash(args[end])) {
                ++end;
            }
            std::string joined;
            for (std::size_t k = i; k < end; ++k) joined += (k == i ? "" : " ") + args[k];
            const std::string name = longestPrefixName(joined, table);
            if (!name.empty()) {
                out.subcommand = name;
                nameWords = static_cast<std::size_t>(std::count(name.begin(), name.end(), ' ')) + 1;
            } else {
                // The first word becomes the command even when the table lacks it; dispatch then
                // answers with the listing.
                out.subcommand = arg;
            }
        }
        out.subcommandArgs.assign(args.begin() + static_cast<std::ptrdiff_t>(i + nameWords), args.end());
        // Skips the remaining name words; the loop's own increment steps past the first.
        i += nameWords - 1;
    }
    return out;
}

namespace {

std::string synopsisOf(const CommandFactory& factory) {
    auto command = factory();
    return command ? (*command)->Synopsis() : std::string();
}

}  // namespace

std::string commandListing(const std::string& program, const CommandTable& table) {
    std::vector<std::string> names;
    std::size_t width = 0;
    for (const auto& [name, factory] : table) {
        // Two-word names appear only under their parent's help; width is the longest one-word
        // name, so the synopses line up.
        if (name.find(' ') != std::string::npos) continue;
        names.push_back(name);
        width = std::max(width, name.size());
    }
    std::string out = fmt::format("Usage: {} [--version] [--help] <command> [<args>]\n\n", program);
    out += "Available commands are:\n";
    for (const auto& name : names) {
        out += fmt::format("    {:<{}}    {}\n", name, width, synopsisOf(table.at(name)));
    }
    return out;
}

std::string commandHelp(const std::string& name, Command& command, const CommandTable& table) {
    std::string out = command.Help();
    std::vector<std::string> children;
    std::size_t width = 0;
    const std::string prefix = name + " ";
    for (const auto& [child, factory] : table) {
        if (child.size() > prefix.size() && child.compare(0, prefix.size(), prefix) == 0 &&
            child.find(' ', prefix.size()) == std::string::npos) {
            children.push_back(child);
            width = std::max(width, child.size());
        }
    }
    if (!children.empty()) {
        out += "\n\nSubcommands:";
        for (const auto& child : children) {
            const std::string word = child.substr(prefix.size());
            // Padding is width minus the full child name, so each word plus its padding is as long
            // as the longest word: for "apps create" and "apps get", width is 11 and "get" gets
            // three spaces.
            out += fmt::format("\n    {}{}    {}", word, std::string(width - child.size(), ' '),
                               synopsisOf(table.at(child)));
        }
    }
    out += "\n";
    return out;
}

DispatchResult dispatch(const std::string& program, const std::vector<std::string>& args, const CommandTable& table,
                        std::ostream& help) {
    const ScannedArgs scan = scanArgs(args, table);
    auto listing = [&](int status) {
        help << commandListing(program, table) << '\n';
        help.flush();
        return DispatchResult{status, std::nullopt};
    };
    // Help without a command lists with status 0 before an empty or unknown command lists with
    // 127; "-v" alone also ends with 127, since isVersion is not consulted here.
    if (scan.isHelp && scan.subcommand.empty()) return listing(0);
    const auto entry = table.find(scan.subcommand);
    if (scan.subcommand.empty() || entry == table.end()) return listing(127);

    auto built = entry->second();
    if (!built) return DispatchResult{1, built.error()};
    Command& command = **built;
    // Help is checked before misplaced options, so {"--foo","apps","-h"} prints the help and
    // returns 0.
    if (scan.isHelp) {
        help << commandHelp(scan.subcommand, command, table);
        help.flush();
        return DispatchResult{0, std::nullopt};
    }
    if (!scan.topFlags.empty()) {
        help << "Invalid flags before the subcommand. If these flags are for\n"
                "the subcommand, please put them after the subcommand.\n\n";
        help << commandHelp(scan.subcommand, command, table);
        help.flush();
        return DispatchResult{1, std::nullopt};
    }
    return DispatchResult{command.Run(scan.subcommandArgs), std::nullopt};
}

}  // namespace cli

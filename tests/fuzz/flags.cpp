// The single-dash option parser: the input is split at NUL bytes into
// arguments.
#include <sstream>
#include <string>
#include <vector>

#include "cli/flags.hpp"
#include "fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string_view input = fuzz::text(data, size);
    // For the input "-app\0x\0" the arguments are "-app" and "x": a trailing NUL adds no empty
    // argument, but two NULs in a row add one between them.
    while (!input.empty()) {
        const auto nul = input.find('\0');
        args.emplace_back(input.substr(0, nul));
        input = nul == std::string_view::npos ? std::string_view{} : input.substr(nul + 1);
    }
    std::ostringstream errors;
    cli::FlagSet flags("fuzz", errors);
    std::string app, format;
    bool local = false, plaintext = false;
    flags.stringVar(&app, "app", "");
    flags.stringVar(&format, "format", "table");
    flags.boolVar(&local, "local", false);
    flags.boolVar(&plaintext, "plaintext", false);
    // The usage text goes to errors as well, so whatever the parser reports ends up in the one
    // stream checked below.
    flags.setUsage([&errors] { errors << "usage\n"; });
    auto parsed = flags.parse(args);
    if (parsed) {
        fuzz::check(flags.args().size() <= args.size(), "no more positional arguments than arguments");
    } else {
        fuzz::check(!errors.str().empty(), "a refusal is reported");
    }
    (void)cli::parseBool(std::string(fuzz::text(data, size)));
    return 0;
}

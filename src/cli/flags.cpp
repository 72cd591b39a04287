/*
 * Parses leading command-line options into variables registered beforehand, stopping at the first
 * non-option word or after "--" and keeping the rest as positional arguments. Registration writes
 * the default into the target at once; parse later overwrites only the flags it meets. Errors go
 * to the error stream, followed by the usage callback when one is set.
 */
#include "cli/flags.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace cli {

const base::Error ErrHelp{"flag: help requested"};

FlagSet::FlagSet(std::string name, std::ostream& errors) : name_(std::move(name)), errors_(&errors) {}

void FlagSet::stringVar(std::string* target, const std::string& name, std::string defaultValue) {
    *target = std::move(defaultValue);
    // Registering a name again replaces the earlier entry; only one pointer of Flag is set, which
    // tells parse the flag's kind.
    flags_[name] = Flag{target, nullptr};
}

void FlagSet::boolVar(bool* target, const std::string& name, bool defaultValue) {
    *target = defaultValue;
    flags_[name] = Flag{nullptr, target};
}

base::Result<bool> parseBool(const std::string& text) {
    static const char* const truths[] = {"1", "t", "T", "TRUE", "true", "True"};
    static const char* const falsities[] = {"0", "f", "F", "FALSE", "false", "False"};
    for (const char* t : truths) {
        if (text == t) return true;
    }
    for (const char* f : falsities) {
        if (text == f) return false;
    }
    return base::fail(fmt::format("parsing {}: invalid syntax", base::quote(text)));
}

base::Error FlagSet::failf(std::string message) {
    base::Error err(std::move(message));
    *errors_ << err.message() << '\n';
    errors_->flush();
    if (usage_) usage_();
    return err;
}

base::Result<void> FlagSet::parse(const std::vector<std::string>& input) {
    std::size_t i = 0;
    while (i < input.size()) {
        const std::string& s = input[i];
        // A lone "-" or any word not starting with '-' ends the options; "--" is consumed and ends
        // them too.
        if (s.size() < 2 || s[0] != '-') break;
        std::size_t minuses = 1;
        if (s[1] == '-') {
            minuses = 2;
            if (s.size() == 2) {
                ++i;
                break;
            }
        }
        std::string name = s.substr(minuses);
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            return base::fail(failf(fmt::format("bad flag syntax: {}", s)));
        }
        ++i;
        bool hasValue = false;
        std::string value;
        // The search starts at 1 since a leading '=' was rejected above; "-n=5" splits into name
        // "n" and value "5".
        if (const auto eq = name.find('=', 1); eq != std::string::npos) {
            value = name.substr(eq + 1);
            hasValue = true;
            name.resize(eq);
        }
        const auto it = flags_.find(name);
        if (it == flags_.end()) {
            // help and h are special only when not registered; they call usage but print no error
            // line.
            if (name == "help" || name == "h") {
                if (usage_) usage_();
                return base::fail(ErrHelp);
            }
            return base::fail(failf(fmt::format("flag provided but not defined: -{}", name)));
        }
        const Flag& flag = it->second;
        // A boolean never takes the following word: "-v false" sets v to true and leaves "false"
        // as the first argument.
        if (flag.boolean != nullptr) {
            if (hasValue) {
                auto parsed = parseBool(value);
                if (!parsed) {
                    return base::fail(failf(fmt::format("invalid boolean value {} for -{}: {}", base::quote(value),
                                                        name, parsed.error().message())));
                }
                *flag.boolean = *parsed;
            } else {
                *flag.boolean = true;
            }
            continue;
        }
        // A text flag takes the next word even when it starts with a dash, so "-o -x" sets o to
        // "-x".
        if (!hasValue && i < input.size()) {
            value = input[i++];
            hasValue = true;
        }
        if (!hasValue) return base::fail(failf(fmt::format("flag needs an argument: -{}", name)));
        *flag.text = value;
    }
    args_.assign(input.begin() + static_cast<std::ptrdiff_t>(i), input.end());
    return {};
}

}  // namespace cli

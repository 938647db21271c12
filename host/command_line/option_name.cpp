// The name of a command-line option as the user typed it.
#include "option_name.h"

#include <cstring>

std::string OptionName(int c, int longIndex, option const* longOptions) {
    if (longIndex >= 0)
        return std::string("--") + longOptions[longIndex].name;
    return std::string("-") + static_cast<char>(c);
}

namespace {

// Whether argument is a long option of longOptions whose letter is c.
bool IsLongOptionOf(char const* argument, int c, option const* longOptions) {
    std::string const name(argument + 2, std::strcspn(argument + 2, "="));
    for (option const* o = longOptions; o->name; ++o) {
        if (o->val == c && name == o->name)
            return true;
    }
    return false;
}

} // namespace

std::string RefusedOptionName(int refusal, char* const* argv, option const* longOptions) {
    // getopt_long leaves optind past the argument of a long option, and of a short letter only
    // when the letter ended its group; optopt holds the letter, 0 for an unknown long option.
    char const* const last = optind > 0 ? argv[optind - 1] : "";
    bool const longOption =
        std::strncmp(last, "--", 2) == 0 &&
        (refusal == ':' || optopt == 0 || IsLongOptionOf(last, optopt, longOptions));
    if (longOption)
        return std::string(last, std::strcspn(last, "="));
    return std::string("-") + static_cast<char>(optopt);
}

// The name of a command-line option as the user typed it.
#include "option_name.h"

std::string OptionName(int c, int longIndex, option const* longOptions) {
    if (longIndex >= 0)
        return std::string("--") + longOptions[longIndex].name;
    return std::string("-") + static_cast<char>(c);
}

// Property values of the runner's command line: texts to bool, integer, float and enumeration.
#include "runner_values.h"

#include <cerrno>
#include <cstdlib>

bool ParseBoolText(std::string const& text, bool& value) {
    if (text != "true" && text != "false")
        return false;
    value = text == "true";
    return true;
}

bool ParseFloatText(std::string const& text, double& value) {
    // The empty check is needed because strtod on "" consumes nothing, leaves end at the
    // terminator and would pass as 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtod does not clear errno on success, so it is reset here; an overflowing text such as
    // "1e999" sets ERANGE and is refused.
    errno = 0;
    double const parsed = std::strtod(text.c_str(), &end);
    // end must reach the terminator: "2.5x" stops at 'x' and is refused; leading blanks are
    // skipped by strtod.
    if (errno != 0 || *end != '\0')
        return false;
    value = parsed;
    return true;
}

int FindEnumText(std::vector<std::string> const& values, std::string const& text) {
    for (size_t i = 0; i < values.size(); ++i) {
        // When texts repeat, the first equal one gives the index.
        if (values[i] == text)
            return static_cast<int>(i);
    }
    return -1;
}

std::string JoinEnumTexts(std::vector<std::string> const& values) {
    std::string joined;
    for (std::string const& value : values) {
        // The separator goes between values only: {"A", "B"} gives "A|B".
        if (!joined.empty())
            joined += '|';
        joined += value;
    }
    return joined;
}

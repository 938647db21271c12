// Whole numbers given on a command line, for the runner and the capture generator.
#include "number_text.h"

#include <cerrno>
#include <cstdlib>

bool ParseIntegerText(std::string const& text, long& value, long least, long most) {
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    long const parsed = std::strtol(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || parsed < least || parsed > most)
        return false;
    value = parsed;
    return true;
}

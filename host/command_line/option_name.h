// The name of a command-line option as the user typed it, for the runner and the capture
// generator.
#pragma once

#include <getopt.h>
#include <string>

// "--name" when getopt_long matched the long option at longIndex of longOptions (longIndex set,
// 0 or above), else "-c" for the short option c.
std::string OptionName(int c, int longIndex, option const* longOptions);

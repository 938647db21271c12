// The name of a command-line option as the user typed it, for the runner and the capture
// generator.
#pragma once

#include <getopt.h>
#include <string>

// "--name" when getopt_long matched the long option at longIndex of longOptions (longIndex set,
// 0 or above), else "-c" for the short option c.
std::string OptionName(int c, int longIndex, option const* longOptions);

// The option that getopt_long has just refused, as the user typed it: "--name" for a long
// option (without any "=value"), else "-c" for the short letter, also when it stood inside a
// group such as "-zq". refusal is what getopt_long returned ('?' or ':').
std::string RefusedOptionName(int refusal, char* const* argv, option const* longOptions);

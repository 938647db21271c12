// Whole numbers given on a command line, for the runner and the capture generator.
#pragma once

#include <climits>
#include <string>

// A whole integer in decimal or 0x hexadecimal, optionally signed, from least to most. False,
// with value unchanged, for any other text.
bool ParseIntegerText(std::string const& text, long& value, long least = LONG_MIN,
                      long most = LONG_MAX);

// Property values of the runner's command line: texts to bool, integer, float and enumeration.
#pragma once

#include <string>
#include <vector>

#include "number_text.h" // integers

// "true" or "false". False for any other text (value unchanged).
bool ParseBoolText(std::string const& text, bool& value);
// A whole floating-point number. False otherwise.
bool ParseFloatText(std::string const& text, double& value);
// Index of the value text equal to text (exact, case included), -1 when none is.
int FindEnumText(std::vector<std::string> const& values, std::string const& text);
// The values joined by "|", for messages and listings.
std::string JoinEnumTexts(std::vector<std::string> const& values);

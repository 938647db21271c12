// Heap copies and comparisons of names that may be null (models, groups, modules).
#pragma once

// Thread-safe.
namespace DURVPrivate {

// A heap copy (new[]) of text; null for null.
char* CopyName(char const* text);
// Null names are equal to each other only.
bool SameName(char const* a, char const* b);

} // namespace DURVPrivate

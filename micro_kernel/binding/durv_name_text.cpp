// Heap copies and comparisons of names that may be null (models, groups, modules).
#include "durv_name_text.h"

#include <cstring>

char* DURVPrivate::CopyName(char const* text) {
    if (!text)
        return nullptr;
    size_t const size = std::strlen(text) + 1;
    char* copy = new char[size];
    std::memcpy(copy, text, size);
    return copy;
}

bool DURVPrivate::SameName(char const* a, char const* b) {
    if (!a || !b)
        return a == b;
    return std::strcmp(a, b) == 0;
}

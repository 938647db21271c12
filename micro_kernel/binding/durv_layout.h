// Compile-time checks of record layouts that the engine shares with the package.
#pragma once

#include <cstddef>

// offsetof on a class with a virtual table is only conditionally supported by the standard;
// GCC and Clang give the ABI offset, so their warning about it is silenced for this check only.
#define DURV_ASSERT_OFFSET(type, field, offset)                                                    \
    _Pragma("GCC diagnostic push")                                                                 \
        _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") static_assert(                    \
            offsetof(type, field) == (offset),                                                     \
            #type "::" #field " sits where the engine expects it");                                \
    _Pragma("GCC diagnostic pop")

#define DURV_ASSERT_SIZE(type, size)                                                               \
    static_assert(sizeof(type) == (size), "the engine expects " #type " to be " #size " bytes")

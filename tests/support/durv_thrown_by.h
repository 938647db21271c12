// The int exception a call throws, for tests of the SDK's thrown codes.
#pragma once

// The int a call throws, or 0 when it returns.
template <typename Call> int ThrownBy(Call call) {
    try {
        call();
    } catch (int value) {
        return value;
    }
    return 0;
}

// Small library that the dynamic loader tests open at run time.

#define DURV_TEST_EXPORT extern "C" __attribute__((visibility("default")))

DURV_TEST_EXPORT int durv_test_add_answer(int value);
DURV_TEST_EXPORT int durv_test_which_definition();
DURV_TEST_EXPORT int durv_test_ask_which_definition();

DURV_TEST_EXPORT int durv_test_add_answer(int value) {
    return value + 42;
}

// The test program defines the same name returning 1; with deep binding this library's own
// definition wins inside the library.
DURV_TEST_EXPORT int durv_test_which_definition() {
    return 2;
}

DURV_TEST_EXPORT int durv_test_ask_which_definition() {
    return durv_test_which_definition();
}

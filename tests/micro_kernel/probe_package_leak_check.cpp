// LeakSanitizer's options for the programs that load the probe test package. The rank check of
// the test builds keeps its table of ranked locks for the life of the copy that holds it (locks
// with static storage are ranked and forgotten during the exit), so every unload of the package
// leaves that table behind, and the leaks of the package's copy can no longer be told apart once
// it is unloaded: the leak check stays with the programs that make their components themselves.
extern "C" char const* __lsan_default_options();
extern "C" char const* __lsan_default_options() {
    return "detect_leaks=0";
}

// Runs one test of the current test program in a child process with its own locale environment.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace durv_test {

// Set in the environment of a child started by RunTestInChild.
constexpr const char* kChildVariable = "DURV_TEST_CHILD";

// True inside a child started by RunTestInChild; tests meant only for children skip otherwise.
// Such tests go in suites named *InChild, which CTest does not list (durv_add_test): they run
// as part of the parent test that starts them.
inline bool InChildProcess() {
    return std::getenv(kChildVariable) != nullptr;
}

// Runs this program again with only the test suite.name, in the parent's environment without
// its locale variables, plus the given "NAME=value" entries (which replace the parent's entries
// of the same names). Returns the child's exit status, or -1 when it could not run or ended by a
// signal. program is the test program to run, by default this one.
inline int RunTestInChild(const std::string& test, const std::vector<std::string>& variables,
                          std::string program = "/proc/self/exe") {
    const auto replaced = [&variables](const std::string& entry) {
        for (const std::string& variable : variables) {
            const size_t equals = variable.find('=');
            if (equals != std::string::npos &&
                entry.compare(0, equals + 1, variable, 0, equals + 1) == 0)
                return true;
        }
        return false;
    };
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("LC_", 0) == 0 || entry.rfind("LANG=", 0) == 0 ||
            entry.rfind("LANGUAGE=", 0) == 0 || entry.rfind("LOCPATH=", 0) == 0 || replaced(entry))
            continue;
        entries.push_back(entry);
    }
    entries.insert(entries.end(), variables.begin(), variables.end());
    entries.push_back(std::string(kChildVariable) + "=1");
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string filter = "--gtest_filter=" + test;
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Runs program with the arguments in this process's environment and waits for it. Returns its
// exit status, or -1 when it could not run or ended by a signal; *errors receives what it
// wrote to stderr.
inline int RunProgram(const std::string& program, std::vector<std::string> arguments,
                      std::string* errors) {
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    std::string path = program;
    std::vector<char*> argv{path.data()};
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    errors->clear();
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        errors->append(buffer, static_cast<size_t>(n));
    close(ends[0]);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A temporary folder removed with its contents when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder() {
        char pattern[] = "/tmp/durv_test_XXXXXX";
        if (mkdtemp(pattern))
            m_path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The locale "en_US.ISO-8859-1" (Latin-1) compiled with localedef into folder, for a child run
// with LOCPATH=folder and LC_ALL=en_US.ISO-8859-1. False when localedef is missing or fails.
inline bool BuildLatin1Locale(const std::string& folder) {
    const std::string command =
        "localedef -i en_US -f ISO-8859-1 '" + folder + "/en_US.ISO-8859-1' > /dev/null 2>&1";
    std::system(command.c_str());
    return access((folder + "/en_US.ISO-8859-1/LC_CTYPE").c_str(), R_OK) == 0;
}

constexpr const char* kLatin1Locale = "en_US.ISO-8859-1";

} // namespace durv_test

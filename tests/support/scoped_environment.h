// An environment variable of the test process, set or cleared for one scope.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Sets the variable (clears it for a null value) and gives it back its old value, or clears it
// again, at the end of the scope. The environment is the process's: not thread-safe.
class ScopedEnvironment {
public:
    ScopedEnvironment(char const* name, char const* value) : m_name(name) {
        if (char const* const old = std::getenv(name))
            m_old = old;
        if (value == nullptr)
            unsetenv(name);
        else
            setenv(name, value, 1);
    }
    ScopedEnvironment(char const* name, std::string const& value)
        : ScopedEnvironment(name, value.c_str()) {}
    ~ScopedEnvironment() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    ScopedEnvironment(ScopedEnvironment const&) = delete;
    ScopedEnvironment& operator=(ScopedEnvironment const&) = delete;

private:
    char const* m_name;
    std::optional<std::string> m_old;
};

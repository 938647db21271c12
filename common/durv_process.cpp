// Launching another program with fork and execve, with pipes for its standard streams.
#include "durv_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "durv_file.h"
#include "durv_folder.h"
#include "durv_iconv.h"
#include "durv_pipe.h"
#include "durv_thread.h"

namespace {

// Terminal used in terminal mode when the environment table has no "TERM".
constexpr const char* kDefaultTerminal = "/usr/bin/x-terminal-emulator";
// Exit status of a child that could not start the program.
constexpr int kGiveUpStatus = 1;
// Longest sleep between two polls of a timed wait, in microseconds.
constexpr long kPollStep = 100000;
// Descriptors 0, 1 and 2: standard input, output and error.
constexpr int kStandardStreams = 3;

// The process's environment list. A library bound with deep binding may see its own, never
// filled copy of environ; the program's list is then found by name in the program itself.
char** ProcessEnvironment() {
    if (environ)
        return environ;
    void* program = dlopen(nullptr, RTLD_LAZY);
    if (!program)
        return nullptr;
    auto* list = static_cast<char***>(dlsym(program, "environ"));
    char** entries = list ? *list : nullptr;
    dlclose(program);
    return entries;
}

// Frees a null-terminated vector of locale texts.
void ReleaseVector(char** vector) {
    if (!vector)
        return;
    for (char** text = vector; *text; ++text)
        DURVIconv::releaseLocale(*text);
    delete[] vector;
}

// The locale forms of UTF-8 texts as a null-terminated vector owned by the caller; null when
// one has no locale form, so that no text is silently left out of a command.
char** LocaleVector(const std::vector<const char*>& texts) {
    auto* vector = new char*[texts.size() + 1]();
    for (size_t i = 0; i < texts.size(); ++i) {
        vector[i] = DURVIconv::UTF8ToLocale(texts[i]);
        if (!vector[i]) {
            ReleaseVector(vector);
            return nullptr;
        }
    }
    return vector;
}

// An empty name, or one holding '=' or a zero byte, would name another variable or none.
bool CanBeVariableName(const DURVStackedString<40>& name) {
    const char* begin = name.data;
    const char* end = begin + name.length;
    return name.length > 0 && std::find(begin, end, '=') == end &&
           std::find(begin, end, '\0') == end;
}

// The "name=value" locale texts of a table, built before fork: the child may only make calls
// that are safe after fork in a threaded process, which allocation and conversion are not.
class EnvironmentVector {
public:
    explicit EnvironmentVector(const DURVStringHashTable<DURVStackedString<40>>& table) {
        DURVHashTableIterator it;
        while (const auto* pair = table.nextX(it)) {
            if (!CanBeVariableName(pair->first))
                continue;
            const DURVStackedString<40> entry = pair->first + "=" + pair->second.data;
            if (char* text = DURVIconv::UTF8ToLocale(entry.data))
                entries.push_back(text);
        }
        entries.push_back(nullptr);
    }
    ~EnvironmentVector() {
        for (char* text : entries)
            DURVIconv::releaseLocale(text);
    }
    EnvironmentVector(const EnvironmentVector&) = delete;
    EnvironmentVector& operator=(const EnvironmentVector&) = delete;

    char** Entries() { return entries.data(); }

private:
    std::vector<char*> entries;
};

int Dup2(int from, int to) {
    int result;
    do {
        result = dup2(from, to);
    } while (result < 0 && errno == EINTR);
    return result;
}

// Closes a pipe end left over after the standard streams are in place. An end that sits on a
// standard descriptor which was just replaced is gone already: it is only forgotten.
void DropEnd(int& end, const bool (&replaced)[kStandardStreams]) {
    if (end >= 0 && !(end < kStandardStreams && replaced[end]))
        close(end);
    end = -1;
}

// Puts the pipes' ends on descriptors 0, 1 and 2, then closes the write end of every pipe and
// the read end of every pipe other than standard input's. Runs between fork and execve, so it
// makes only async-signal-safe calls. False when a descriptor cannot be arranged.
bool ArrangeStandardStreams(DURVPipe* const (&pipes)[kStandardStreams]) {
    int sources[kStandardStreams];
    int copies[kStandardStreams] = {-1, -1, -1};
    bool replaced[kStandardStreams] = {};
    bool ok = true;
    for (int i = 0; i < kStandardStreams; ++i) {
        sources[i] = !pipes[i] ? -1 : i == 0 ? pipes[i]->readDescriptor : pipes[i]->writeDescriptor;
        // A source on a standard descriptor could be overwritten by another stream's dup2, or
        // keep its close-on-exec flag when duplicated onto itself: work from a copy above them.
        if (ok && pipes[i] && sources[i] >= 0 && sources[i] < kStandardStreams) {
            copies[i] = fcntl(sources[i], F_DUPFD_CLOEXEC, kStandardStreams);
            sources[i] = copies[i];
            ok = copies[i] >= 0;
        }
    }
    for (int i = 0; ok && i < kStandardStreams; ++i) {
        if (!pipes[i])
            continue;
        ok = Dup2(sources[i], i) == i;
        replaced[i] = ok;
    }
    for (const int copy : copies) {
        if (copy >= 0)
            close(copy);
    }
    if (!ok)
        return false;
    for (int i = 0; i < kStandardStreams; ++i) {
        DURVPipe* pipe = pipes[i];
        if (!pipe || std::find(pipes, pipes + i, pipe) != pipes + i)
            continue;
        DropEnd(pipe->writeDescriptor, replaced);
        if (pipe != pipes[0])
            DropEnd(pipe->readDescriptor, replaced);
    }
    return true;
}

int Waitpid(int child, int& status, int options) {
    int result;
    do {
        result = waitpid(child, &status, options);
    } while (result < 0 && errno == EINTR);
    return result;
}

// The result of wait for a child's collected status.
int EndResult(int status, int& exitCode) {
    if (WIFEXITED(status)) {
        exitCode = static_cast<int8_t>(WEXITSTATUS(status));
        return 0;
    }
    if (WIFSIGNALED(status)) {
        exitCode = WTERMSIG(status);
        return 0;
    }
    return 2;
}

// True while child is a child of this process that has not been collected (running, stopped or
// ended); its id cannot then belong to another process.
bool IsOwnChild(int child) {
    siginfo_t info;
    int result;
    do {
        result = waitid(P_PID, static_cast<id_t>(child), &info,
                        WEXITED | WSTOPPED | WCONTINUED | WNOHANG | WNOWAIT);
    } while (result < 0 && errno == EINTR);
    return result == 0;
}

} // namespace

DURVProcess::DURVProcess(const DURVArray<DURVStackedString<40>>& given, DURVPipe* input,
                         DURVPipe* output, DURVPipe* error, bool inheritEnvironment, bool terminal)
    : standardInput(input), standardOutput(output), standardError(error),
      currentDirectory(DURV::GetCurrentFolder()), inTerminal(terminal) {
    if (inheritEnvironment) {
        char** entries = ProcessEnvironment();
        for (char** entry = entries; entry && *entry; ++entry) {
            DURVStackedString<40> text;
            if (!DURVIconv::localeToUTF8(*entry, text))
                continue;
            const char* equals = std::find(text.data, text.data + text.length, '=');
            if (equals == text.data + text.length)
                continue;
            const DURVStackedString<40> name(static_cast<int>(equals - text.data), text.data);
            environment[name] = equals + 1;
        }
    }

    std::vector<const char*> texts;
    if (inTerminal && !isatty(1)) {
        // A fixed command without caller input: lets the terminal window reach the display.
        const int status = std::system("xhost");
        if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return;
        const auto* term = environment.Find("TERM");
        if (term)
            texts.push_back(term->second.data);
        else if (DURVFile(kDefaultTerminal).Exists())
            texts.push_back(kDefaultTerminal);
        else
            return;
        texts.push_back("-e");
    }
    for (int i = 0; i < given.count; ++i)
        texts.push_back(given[i].data);
    arguments = LocaleVector(texts);
    if (arguments)
        argumentCount = static_cast<int>(texts.size());
}

DURVProcess::~DURVProcess() {
    ReleaseVector(arguments);
}

void DURVProcess::setCurrentDirectory(const DURVStackedString<40>& folder) {
    currentDirectory = folder;
}

void DURVProcess::setEnvironmentVariable(const DURVStackedString<40>& name,
                                         const DURVStackedString<40>& value) {
    environment[name] = value;
}

void DURVProcess::removeEnvironmentVariable(const DURVStackedString<40>& name) {
    environment.Remove(name);
}

bool DURVProcess::runAsChild(int* childPid) {
    return Run(childPid, false);
}

bool DURVProcess::runDetached(int* childPid) {
    return Run(childPid, true);
}

bool DURVProcess::Run(int* childPid, bool detached) {
    if (!arguments)
        return false;
    EnvironmentVector variables(environment);
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        if (detached)
            setpgid(0, 0);
        Execute(variables.Entries());
        _exit(kGiveUpStatus);
    }
    // Both sides set the group, so it is in place whichever runs first.
    if (detached)
        setpgid(child, 0);
    pid = child;
    if (childPid)
        *childPid = child;
    if (standardInput)
        standardInput->closeReadDescriptor();
    if (standardOutput)
        standardOutput->closeWriteDescriptor();
    if (standardError)
        standardError->closeWriteDescriptor();
    return true;
}

void DURVProcess::runAsCurrent() {
    if (!arguments)
        return;
    EnvironmentVector variables(environment);
    Execute(variables.Entries());
}

void DURVProcess::Execute(char** variables) {
    DURVPipe* const pipes[kStandardStreams] = {standardInput, standardOutput, standardError};
    if (!ArrangeStandardStreams(pipes) || !DURV::SetCurrentFolder(currentDirectory) ||
        !arguments[0])
        return;
    execve(arguments[0], arguments, variables);
}

int DURVProcess::getState() {
    if (pid == 0)
        return 0;
    int status = 0;
    const int result = Waitpid(pid, status, WNOHANG | WUNTRACED);
    if (result == 0 || (result == pid && WIFSTOPPED(status)))
        return 1;
    return 2;
}

int DURVProcess::wait(int& exitCode, long timeout) {
    if (pid == 0)
        return 1;
    int status = 0;
    if (timeout == -1 || timeout == 0) {
        const int result = Waitpid(pid, status, timeout == 0 ? WNOHANG | WUNTRACED : WUNTRACED);
        if (result < 0)
            return 2;
        if (result == 0)
            return 3;
        return EndResult(status, exitCode);
    }
    if (timeout < 0)
        return 3;
    // A failed poll (child already collected) waits out the time like a running child. The
    // last poll follows the last sleep, so a child that ends meanwhile is not reported running.
    long remaining = timeout;
    while (Waitpid(pid, status, WNOHANG | WUNTRACED) <= 0) {
        if (remaining <= 0)
            return 3;
        const long step = std::min(kPollStep, remaining);
        DURV::Sleep(step);
        remaining -= step;
    }
    return EndResult(status, exitCode);
}

bool DURVProcess::terminate() {
    if (pid == 0)
        return false;
    // Once collected, the id may already name an unrelated process: never signal it then.
    if (!IsOwnChild(pid))
        return false;
    if (kill(pid, SIGKILL) != 0 && errno != ESRCH)
        return false;
    // Without WUNTRACED only the end is reported, so a stopped child cannot stay uncollected.
    int status = 0;
    return Waitpid(pid, status, 0) == pid;
}

// Launching another program as a child, as a detached child or in place of this process.
#pragma once

#include "durv_array.h"
#include "durv_hash_table.h"
#include "durv_string.h"

class DURVPipe;

// A program to start with fork and execve: its argument vector (element 0 is the program's
// path, never searched in PATH), an editable environment table, the folder to start in and up
// to three pipes for its standard input, output and error. In terminal mode the program runs
// inside a terminal window. One object may start the program several times; pid is the last
// child. The destructor neither waits for nor kills the child and leaves the pipes open: collect
// a child with getState, wait or terminate. Nothing is reported: failures are results.
// Reentrant.
class DURVProcess {
public:
    // arguments are UTF-8. The environment table starts as a copy of this process's
    // environment when inheritEnvironment is set, else empty; the folder as the current one.
    // In terminal mode, when standard output is not a terminal, "xhost" must succeed and a
    // terminal program must exist (the table's "TERM", else /usr/bin/x-terminal-emulator); the
    // program then becomes that terminal's "-e" argument vector. The process cannot run (the
    // run operations fail) when this fails or when an argument has no locale form. The pipes
    // are borrowed and may be null; one pipe may serve several streams.
    DURVProcess(const DURVArray<DURVStackedString<40>>& arguments, DURVPipe* standardInput,
                DURVPipe* standardOutput, DURVPipe* standardError, bool inheritEnvironment,
                bool inTerminal);
    ~DURVProcess();
    DURVProcess(const DURVProcess&) = delete;
    DURVProcess& operator=(const DURVProcess&) = delete;

    void setCurrentDirectory(const DURVStackedString<40>& folder);
    // Adds the variable or replaces its value. A name that is empty or holds '=' or a zero byte
    // cannot be passed to a program and is left out when the program starts.
    void setEnvironmentVariable(const DURVStackedString<40>& name,
                                const DURVStackedString<40>& value);
    void removeEnvironmentVariable(const DURVStackedString<40>& name);

    // Start the program in a child (runDetached: in a new process group of its own), set pid and
    // *childPid (when not null), and close this process's copies of the pipe ends the child
    // uses: standard input's read end, standard output's and error's write ends. False when the
    // process cannot run or fork fails (pid unchanged). A child that cannot arrange its
    // descriptors, change folder or execute the program ends at once with exit status 1.
    bool runAsChild(int* childPid);
    bool runDetached(int* childPid);
    // Replaces this process by the program; returns only on failure, and then the standard
    // descriptors and folder may already be changed.
    void runAsCurrent();

    // 0 no child was started; 1 the child runs or is stopped; 2 it ended (it is collected now)
    // or cannot be polled.
    int getState();
    // Waits up to timeout microseconds (-1 no limit, 0 one poll) for the child to end and
    // collects it. 0 ended: exitCode is its exit status as a signed byte (255 gives -1), or the
    // number of the signal that killed it; 1 no child was started; 2 the wait failed or the
    // child is stopped; 3 still running at the end of the time (always for other negative
    // timeouts). Polls every 100 ms at most.
    int wait(int& exitCode, long timeout);
    // Kills the child with SIGKILL and collects it; false when no child was started, the kill
    // failed, or the child had already been collected.
    bool terminate();

    DURVStringHashTable<DURVStackedString<40>> environment;
    int argumentCount = 0;
    // Locale texts, null-terminated, owned; null when the process cannot run.
    char** arguments = nullptr;
    DURVPipe* standardInput;
    DURVPipe* standardOutput;
    DURVPipe* standardError;
    DURVStackedString<40> currentDirectory;
    bool inTerminal;
    int pid = 0;

private:
    bool Run(int* childPid, bool detached);
    // Arranges the standard streams, changes folder and executes the program with the given
    // environment vector; returns only on failure. Async-signal-safe, as it runs after fork.
    void Execute(char** variables);
};

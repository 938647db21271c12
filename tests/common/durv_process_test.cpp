// Processes and pipes: real children (/bin/sh, /bin/echo, /bin/cat, /usr/bin/env) with pipes on
// their standard streams, exit codes, environment tables, waits, and terminal-mode commands built
// with stand-in "xhost" and terminal programs (no display needed).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "durv_child_process.h"
#include "durv_file.h"
#include "durv_iconv.h"
#include "durv_os_helpers.h"
#include "generous_wait.h"
#include "scoped_environment.h"

namespace {

using Arguments = DURVArray<DURVStackedString<40>>;

// Bound of a read from a child, that turns a hang into a failure; children here end within
// milliseconds.
constexpr int kReadBoundMs = std::chrono::milliseconds(GenerousWait).count();

// An empty list gives an empty Arguments array.
Arguments Args(std::initializer_list<const char*> texts) {
    Arguments arguments;
    for (const char* text : texts)
        arguments.Append(text);
    return arguments;
}

std::vector<std::string> ArgumentTexts(const DURVProcess& process) {
    // Copies the first argumentCount entries of process.arguments, which is the vector the process
    // would run.
    std::vector<std::string> texts;
    for (int i = 0; i < process.argumentCount; ++i)
        texts.emplace_back(process.arguments[i]);
    return texts;
}

// Reads to the end of the stream in small reads (each may be short); fails the test when the
// writer side stays open with nothing to read for the whole bound.
std::string ReadAll(DURVPipe& pipe) {
    std::string text;
    // The small buffer makes any output of some size come in through many reads.
    char buffer[97];
    for (;;) {
        pollfd ready{pipe.getReadDescriptor(), POLLIN, 0};
        // A timeout (0) or an error (-1) from poll means nothing arrived within the bound.
        if (poll(&ready, 1, kReadBoundMs) != 1) {
            ADD_FAILURE() << "no end of stream: a write end is still open somewhere";
            return text;
        }
        const int n = pipe.read(buffer, sizeof buffer);
        // 0 is end of stream and a negative count is an error; both return what was read so far.
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<size_t>(n));
    }
}

struct Outcome {
    // The defaults differ from real results, so a step that never ran shows up in the comparisons.
    bool started = false;
    int result = -1;
    int code = -1000;
    std::string output;
};

// Starts the process, reads output to its end and waits for the child within the bound.
Outcome Collect(DURVProcess& process, DURVPipe& output) {
    Outcome outcome;
    // nullptr: no child id is requested; the process keeps the pid itself.
    outcome.started = process.runAsChild(nullptr);
    if (!outcome.started)
        return outcome;
    // Output is read to its end before the wait, so a child with more output than a pipe holds is
    // not left blocked on a full pipe while the parent waits.
    outcome.output = ReadAll(output);
    // As these tests show, a result of 3 means the child is still running when the bound runs out.
    outcome.result = process.wait(outcome.code, GenerousWaitMicroseconds);
    // The child is killed, so no process outlives a failed test.
    if (outcome.result == 3)
        process.terminate();
    return outcome;
}

// Runs arguments with a pipe on standard output and an empty environment table.
Outcome Launch(const Arguments& arguments, const char* folder = nullptr) {
    // Inheritance flags are 0 here; the pipe keeps whatever value it is given (see the Pipe test).
    DURVPipe output(0);
    // The last two arguments are false: the environment table starts empty and terminal mode is
    // off.
    DURVProcess process(arguments, nullptr, &output, nullptr, false, false);
    if (folder)
        process.setCurrentDirectory(folder);
    return Collect(process, output);
}

ino_t PipeInode(int descriptor) {
    struct stat info {};
    // If fstat fails, info stays zeroed and the result is 0.
    fstat(descriptor, &info);
    return info.st_ino;
}

void WriteScript(const std::string& path, const std::string& body) {
    // The script starts with a /bin/sh line, and mode 0755 makes it executable, so it can be run
    // directly by path.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
}

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// Puts another descriptor on standard output (or standard input) for one scope.
class ScopedDescriptor {
public:
    // Keeps a duplicate of the target descriptor first, so the original can be put back later.
    ScopedDescriptor(int descriptor, int replacement) : target(descriptor), saved(dup(descriptor)) {
        dup2(replacement, target);
    }
    ~ScopedDescriptor() {
        // Restores the original descriptor, then closes the saved duplicate, which is no longer
        // needed.
        dup2(saved, target);
        close(saved);
    }

private:
    int target;
    int saved;
};

} // namespace

TEST(Pipe, EndsReadWriteAndClose) {
    DURVPipe pipe(7);
    ASSERT_TRUE(pipe);
    // The flags given at construction are reported back unchanged.
    EXPECT_EQ(pipe.getInheritanceFlags(), 7u);
    char text[] = "abc";
    EXPECT_EQ(pipe.write(text, 3), 3);
    char buffer[8] = {};
    EXPECT_EQ(pipe.read(buffer, -1), -1) << "a negative size must not become a huge count";
    EXPECT_EQ(pipe.read(buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "abc");
    // Both ends are close-on-exec: no program inherits them by accident.
    EXPECT_TRUE(fcntl(pipe.getReadDescriptor(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(pipe.getWriteDescriptor(), F_GETFD) & FD_CLOEXEC);
    pipe.closeWriteDescriptor();
    // A second close of the write end is harmless.
    pipe.closeWriteDescriptor();
    // The pipe tests false as soon as its write end is closed.
    EXPECT_FALSE(pipe);
    EXPECT_EQ(pipe.getWriteDescriptor(), -1);
    EXPECT_EQ(pipe.read(buffer, sizeof buffer), 0) << "end of stream once the writer is gone";
    pipe.close();
    EXPECT_EQ(pipe.getReadDescriptor(), -1);
}

TEST(Process, ExitCodesAndSignals) {
    // Codes as the cases show: exit statuses 0 to 127 come back as they are, 128 and 255 come back
    // as if the status byte were signed (-128 and -1), and a killing signal comes back as its
    // positive number. A result of 0 means the child ended and was collected.
    struct Case {
        const char* script;
        int code;
    } const cases[] = {
        {"exit 0", 0},    {"exit 3", 3},     {"exit 127", 127},          {"exit 128", -128},
        {"exit 255", -1}, {"kill -9 $$", 9}, {"kill -TERM $$", SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const Outcome outcome = Launch(Args({"/bin/sh", "-c", c.script}));
        ASSERT_TRUE(outcome.started);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.code, c.code);
    }
}

TEST(Process, ArgumentsReachTheProgramVerbatim) {
    // No shell sees the vector: metacharacters, spaces and quotes arrive as they are.
    const Outcome outcome = Launch(Args({"/bin/echo", "a  b", "$(id)", "; echo x", "'\"", "*"}));
    ASSERT_TRUE(outcome.started);
    // echo joins its arguments with single spaces, so the two spaces inside "a  b" survive only
    // because they are inside one argument.
    EXPECT_EQ(outcome.output, "a  b $(id) ; echo x '\" *\n");
    EXPECT_EQ(outcome.result, 0);
}

TEST(Process, ChildThatCannotStartEndsWithStatusOne) {
    durv_test::TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    // An executable script in the folder; "plain" below has the same kind of content but is not
    // executable.
    WriteScript(folder.Path() + "/local", "echo local");
    std::ofstream(folder.Path() + "/plain") << "echo plain\n";
    // Each case is started in the folder as its current directory. Bare names are looked up there,
    // not in PATH. Every failure to start the program still yields a started child that ends with
    // code 1 and writes nothing.
    struct Case {
        const char* name;
        Arguments arguments;
        std::string folder;
        int code;
        const char* output;
    } const cases[] = {
        {"bare name is not searched in PATH", Args({"sh", "-c", "exit 0"}), folder.Path(), 1, ""},
        {"bare name found in the folder", Args({"local"}), folder.Path(), 0, "local\n"},
        {"empty argument list", Args({}), folder.Path(), 1, ""},
        {"missing program", Args({"/nonexistent/program"}), folder.Path(), 1, ""},
        {"missing folder", Args({"/bin/echo", "x"}), folder.Path() + "/gone", 1, ""},
        {"not executable", Args({"plain"}), folder.Path(), 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Launch(c.arguments, c.folder.c_str());
        // Starting succeeds even when the program cannot run; the failure shows only in the exit
        // code.
        ASSERT_TRUE(outcome.started);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.output, c.output);
    }
}

TEST(Process, CurrentDirectoryIsWhereTheChildStarts) {
    durv_test::TemporaryFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    // -P prints the physical path, with symbolic links resolved.
    const Outcome outcome = Launch(Args({"/bin/pwd", "-P"}), folder.Path().c_str());
    // realpath resolves links in the folder path the same way, so both texts are comparable; its
    // result is allocated and freed below.
    char* real = realpath(folder.Path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(outcome.output, std::string(real) + "\n");
    std::free(real);
}

TEST(Process, EnvironmentTableIsTheChildsWholeEnvironment) {
    DURVPipe output(0);
    DURVProcess process(Args({"/usr/bin/env"}), nullptr, &output, nullptr, false, false);
    process.setEnvironmentVariable("A", "1");
    process.setEnvironmentVariable("B", "x y;$(z)=");
    // Setting a name again replaces its value: A ends as 2.
    process.setEnvironmentVariable("A", "2");
    process.setEnvironmentVariable("C", "gone");
    process.removeEnvironmentVariable("C");
    // Removing a name that is not in the table changes nothing.
    process.removeEnvironmentVariable("absent");
    // An empty value is kept, and env prints it as "EMPTY=".
    process.setEnvironmentVariable("EMPTY", "");
    // Names that cannot be variable names are left out instead of naming another variable.
    process.setEnvironmentVariable("PATH=/evil:", "x");
    process.setEnvironmentVariable("", "x");
    // A length of 6 places a NUL inside the name; such a name is left out rather than being read
    // as the shorter name before the NUL.
    process.setEnvironmentVariable(DURVStackedString<40>(6, "HOME\0X"), "x");
    const Outcome outcome = Collect(process, output);
    ASSERT_EQ(outcome.result, 0);

    std::vector<std::string> lines;
    std::string line;
    // Splits the output into lines at each newline.
    for (const char c : outcome.output) {
        if (c != '\n') {
            line += c;
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    // Sorting makes the check independent of the order in which env prints variables.
    std::sort(lines.begin(), lines.end());
    // Only the three valid names appear: nothing comes from the test process's own environment,
    // because the table started empty.
    EXPECT_EQ(lines, (std::vector<std::string>{"A=2", "B=x y;$(z)=", "EMPTY="}));
}

TEST(Process, InheritedEnvironmentIsCopiedAndEditable) {
    ScopedEnvironment variable("DURV_PROCESS_TEST", "a=b c");
    DURVPipe output(0);
    DURVProcess process(Args({"/bin/sh", "-c", "echo \"$DURV_PROCESS_TEST|$PATH|$HOME\""}), nullptr,
                        &output, nullptr, true, false);
    // The fifth constructor argument is true, so the table is filled from the current environment
    // at construction; the copy can be inspected before the start.
    const auto* copied = process.environment.Find("DURV_PROCESS_TEST");
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(copied->second.data, "a=b c") << "only the first '=' separates the name";
    // The edit changes only the child's table, not the test process's environment.
    process.setEnvironmentVariable("HOME", "/elsewhere");
    const Outcome outcome = Collect(process, output);
    // PATH reaches the child unchanged from the copied table, and HOME carries the edited value.
    EXPECT_EQ(outcome.output, std::string("a=b c|") + std::getenv("PATH") + "|/elsewhere\n");
}

TEST(Process, ArgumentWithoutLocaleFormMakesTheProcessUnrunnable) {
    DURVPipe output(0);
    DURVProcess process(Args({"/bin/echo", "ok", "\xff", "tail"}), nullptr, &output, nullptr, false,
                        false);
    // When one argument has no form in the locale, the whole vector is dropped: arguments is null
    // and the count is 0.
    EXPECT_EQ(process.arguments, nullptr) << "no argument may be dropped silently";
    EXPECT_EQ(process.argumentCount, 0);
    int child = -5;
    // With no vector, neither start method starts anything, and both leave the child id untouched.
    EXPECT_FALSE(process.runAsChild(&child));
    EXPECT_FALSE(process.runDetached(&child));
    // runAsCurrent returns instead of replacing the process, and pid stays 0.
    process.runAsCurrent();
    EXPECT_EQ(child, -5);
    EXPECT_EQ(process.pid, 0);
}

TEST(Process, CatEchoesALargeStreamThroughTwoPipes) {
    DURVPipe input(0);
    DURVPipe output(0);
    DURVProcess process(Args({"/bin/cat"}), &input, &output, nullptr, false, false);
    int child = 0;
    ASSERT_TRUE(process.runAsChild(&child));
    // The id written through the pointer is the same as the one the process keeps.
    EXPECT_EQ(child, process.pid);
    // After the start, the parent holds only its own ends of the pipes: the write end of input and
    // the read end of output.
    EXPECT_EQ(input.getReadDescriptor(), -1) << "the parent's copy of the child's end is closed";
    EXPECT_EQ(output.getWriteDescriptor(), -1);

    // More than a pipe holds, so writes and reads must overlap and both come in pieces.
    std::string sent(1 << 20, '\0');
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>('a' + i * 7 % 26);
    // A separate writer is needed: cat's output fills its pipe while input is still being written,
    // and one thread doing both in turn would block forever.
    std::thread writer([&] {
        size_t done = 0;
        while (done < sent.size()) {
            const int n = input.write(&sent[done], static_cast<int>(sent.size() - done));
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        // Closing the write end lets cat see end of input and exit, which in turn ends ReadAll.
        input.closeWriteDescriptor();
    });
    const std::string received = ReadAll(output);
    writer.join();
    // Comparing with == keeps a failure message down to the size instead of printing both megabyte
    // strings.
    EXPECT_TRUE(received == sent) << "received " << received.size() << " bytes";
    int code = -1;
    EXPECT_EQ(process.wait(code, GenerousWaitMicroseconds), 0);
    EXPECT_EQ(code, 0);
}

TEST(Process, OnePipeCarriesStandardOutputAndError) {
    DURVPipe both(0);
    DURVProcess process(Args({"/bin/sh", "-c", "echo out; echo err >&2"}), nullptr, &both, &both,
                        false, false);
    // The read would never see the end of the stream if the parent still held a write end.
    const Outcome outcome = Collect(process, both);
    // Both lines arrive in the order sh wrote them, because both streams are the same pipe.
    EXPECT_EQ(outcome.output, "out\nerr\n");
    EXPECT_EQ(outcome.result, 0);
}

TEST(Process, ChildHoldsNoPipeEndsBeyondItsStandardStreams) {
    DURVPipe unrelated(0);
    DURVPipe input(0);
    DURVPipe output(0);
    // Both ends of a pipe share one inode, so these inodes identify any end of the three pipes
    // seen in the child.
    const std::set<ino_t> ours = {PipeInode(unrelated.getReadDescriptor()),
                                  PipeInode(input.getReadDescriptor()),
                                  PipeInode(output.getReadDescriptor())};
    DURVProcess process(Args({"/bin/cat"}), &input, &output, nullptr, false, false);
    ASSERT_TRUE(process.runAsChild(nullptr));
    // An echoed line proves that cat runs: the descriptors are now those after execve.
    char line[] = "x\n";
    ASSERT_EQ(input.write(line, 2), 2);
    char echoed[2];
    // The round trip waits until cat has really started, so /proc shows cat's descriptors and not
    // the forked copy's.
    ASSERT_EQ(output.read(echoed, 2), 2);

    // Each entry under /proc/<pid>/fd is a link to the open file, and stat follows it to the pipe.
    const std::string folder = "/proc/" + std::to_string(process.pid) + "/fd/";
    struct stat info {};
    ASSERT_EQ(stat((folder + "0").c_str(), &info), 0);
    // The child's standard input is the input pipe, and its standard output is the output pipe.
    EXPECT_EQ(info.st_ino, PipeInode(input.getWriteDescriptor()));
    ASSERT_EQ(stat((folder + "1").c_str(), &info), 0);
    EXPECT_EQ(info.st_ino, PipeInode(output.getReadDescriptor()));
    // Numbers from 3 to 1023 that the child does not have open are skipped.
    for (int descriptor = 3; descriptor < 1024; ++descriptor) {
        if (stat((folder + std::to_string(descriptor)).c_str(), &info) != 0)
            continue;
        // Any of the three pipes open beyond the standard streams counts as a leak, the unrelated
        // one included.
        EXPECT_EQ(ours.count(info.st_ino), 0u) << "pipe end leaked on " << descriptor;
    }
    input.closeWriteDescriptor();
    // Once its input ends, cat writes nothing more and closes its output.
    EXPECT_EQ(ReadAll(output), "");
    int code = -1;
    EXPECT_EQ(process.wait(code, GenerousWaitMicroseconds), 0);
    EXPECT_EQ(code, 0);
}

TEST(Process, PipeOnAStandardDescriptorStillReachesTheChild) {
    // With standard input closed, the next pipe's read end is descriptor 0 itself.
    const int savedInput = dup(0);
    ASSERT_GE(savedInput, 0);
    close(0);
    {
        DURVPipe input(0);
        DURVPipe output(0);
        // The lowest free descriptor is 0, so the read end of the first new pipe lands on it.
        EXPECT_EQ(input.getReadDescriptor(), 0);
        DURVProcess process(Args({"/bin/cat"}), &input, &output, nullptr, false, false);
        ASSERT_TRUE(process.runAsChild(nullptr));
        char text[] = "low";
        // cat echoes the text, which shows the pipe arrived as its input even though it already
        // was descriptor 0 in the parent.
        EXPECT_EQ(input.write(text, 3), 3);
        input.closeWriteDescriptor();
        EXPECT_EQ(ReadAll(output), "low");
        int code = -1;
        EXPECT_EQ(process.wait(code, GenerousWaitMicroseconds), 0);
        EXPECT_EQ(code, 0);
    }
    // Puts the saved standard input back after the pipes are gone.
    dup2(savedInput, 0);
    close(savedInput);
}

TEST(Process, StatesWaitsAndTerminate) {
    DURVPipe input(0);
    DURVProcess process(Args({"/bin/cat"}), &input, nullptr, nullptr, false, false);
    int code = 1234;
    // Before any start, the state is 0, wait returns 1, and there is nothing to terminate.
    EXPECT_EQ(process.getState(), 0);
    EXPECT_EQ(process.wait(code, -1), 1);
    EXPECT_FALSE(process.terminate());

    // cat blocks on its open input until told otherwise.
    ASSERT_TRUE(process.runAsChild(nullptr));
    EXPECT_EQ(process.getState(), 1);
    // While the child runs, a zero or negative timeout returns 3 at once instead of blocking.
    EXPECT_EQ(process.wait(code, 0), 3);
    EXPECT_EQ(process.wait(code, -7), 3);
    const auto start = std::chrono::steady_clock::now();
    // 250000 microseconds is a quarter of a second, and the wait lasts at least that long.
    EXPECT_EQ(process.wait(code, 250000), 3);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    // The code is left untouched while the child has not ended.
    EXPECT_EQ(code, 1234);

    // Ended but not collected: getState collects it, after which nothing is left to wait for.
    input.closeWriteDescriptor();
    siginfo_t info{};
    // WNOWAIT blocks until cat has exited but leaves it uncollected, so getState sees an ended
    // child every time.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(process.pid), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(process.getState(), 2);
    EXPECT_EQ(process.wait(code, -1), 2);
    EXPECT_EQ(process.wait(code, 0), 2);
    EXPECT_EQ(process.wait(code, 1000), 3);
    EXPECT_FALSE(process.terminate()) << "a collected id must not be signalled";
}

TEST(Process, TerminateKillsAndCollects) {
    DURVPipe input(0);
    DURVProcess process(Args({"/bin/cat"}), &input, nullptr, nullptr, false, false);
    ASSERT_TRUE(process.runAsChild(nullptr));
    EXPECT_TRUE(process.terminate());
    int code = 0;
    EXPECT_EQ(process.wait(code, -1), 2) << "terminate has collected the child";
    // waitpid fails because there is no child with this id left to collect.
    EXPECT_EQ(waitpid(process.pid, nullptr, WNOHANG), -1) << "no zombie left";

    // A signal from elsewhere is reported as the exit code. The first start closed its pipe's
    // read end in this process: a second start on it would give the child no standard input and
    // let it end on its own, racing the kill. A fresh pipe and process keep the child waiting.
    DURVPipe otherInput(0);
    DURVProcess other(Args({"/bin/cat"}), &otherInput, nullptr, nullptr, false, false);
    ASSERT_TRUE(other.runAsChild(nullptr));
    ASSERT_EQ(kill(other.pid, SIGKILL), 0);
    // A child killed from outside still counts as ended and collected (0), with the signal number
    // as its code.
    EXPECT_EQ(other.wait(code, -1), 0);
    EXPECT_EQ(code, SIGKILL);
}

TEST(Process, StoppedChildIsRunningForStateAndAFailureForWait) {
    DURVPipe input(0);
    DURVProcess process(Args({"/bin/cat"}), &input, nullptr, nullptr, false, false);
    ASSERT_TRUE(process.runAsChild(nullptr));
    ASSERT_EQ(kill(process.pid, SIGSTOP), 0);
    siginfo_t info{};
    // Waits until the stop is reported, without consuming the report.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(process.pid), &info, WSTOPPED | WNOWAIT), 0);
    int code = 0;
    // For a stopped child, wait returns 2.
    EXPECT_EQ(process.wait(code, -1), 2);
    // getState still reports a stopped child as running (1).
    EXPECT_EQ(process.getState(), 1);
    // A stopped child is still killed and collected.
    EXPECT_TRUE(process.terminate());
    EXPECT_EQ(waitpid(process.pid, nullptr, WNOHANG), -1);
}

TEST(Process, DetachedChildLeadsItsOwnGroup) {
    DURVPipe input(0);
    DURVProcess process(Args({"/bin/cat"}), &input, nullptr, nullptr, false, false);
    int child = 0;
    ASSERT_TRUE(process.runDetached(&child));
    // A detached child is the leader of a process group of its own, whose id is its pid.
    EXPECT_EQ(getpgid(child), child);
    EXPECT_NE(getpgid(child), getpgrp());
    // Even a detached child is still collected by wait once it ends.
    input.closeWriteDescriptor();
    int code = -1;
    EXPECT_EQ(process.wait(code, GenerousWaitMicroseconds), 0);
    EXPECT_EQ(code, 0);
}

TEST(Process, RunAsCurrentReplacesTheProcessOrReturns) {
    struct Case {
        const char* program;
        int status;
    } const cases[] = {{"/bin/sh", 7}, {"/nonexistent/program", 99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // The fork makes runAsCurrent replace only the forked copy, never the test process.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // sh runs "-c exit 7" and ends with 7; for the missing program runAsCurrent returns,
            // and the _exit below reports 99.
            DURVProcess process(Args({c.program, "-c", "exit 7"}), nullptr, nullptr, nullptr, false,
                                false);
            process.runAsCurrent();
            // _exit ends the forked copy without running exit handlers or flushing stdio buffers
            // inherited from the test process.
            _exit(99);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
    }
}

// Terminal mode with stand-ins: an "xhost" found through PATH and a terminal named by TERM that
// checks its "-e" and runs the rest of its arguments.
class TerminalMode : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        terminal = folder.Path() + "/terminal";
        marker = folder.Path() + "/xhost.ran";
        WriteScript(terminal, "[ \"$1\" = -e ] || exit 9\nshift\nexec \"$@\"");
        // The descriptor is close-on-exec, so no child inherits it.
        devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(devNull, 0);
    }
    void TearDown() override { close(devNull); }

    // An "xhost" that leaves a marker file and ends with the given status.
    void SetXhostStatus(int status) const {
        // The marker path is single-quoted inside the script.
        WriteScript(folder.Path() + "/xhost",
                    "echo > '" + marker + "'\nexit " + std::to_string(status));
    }

    durv_test::TemporaryFolder folder;
    std::string terminal;
    std::string marker;
    int devNull = -1;
};

TEST_F(TerminalMode, CommandGoesToTheTerminalAsAnArgumentVector) {
    SetXhostStatus(0);
    ScopedEnvironment path("PATH", folder.Path() + ":/usr/bin:/bin");
    ScopedEnvironment term("TERM", terminal);
    const Arguments given = Args({"/bin/echo", "a b", "; touch injected", "$(id)"});
    DURVPipe output(0);
    std::unique_ptr<DURVProcess> process;
    {
        // Standard output is /dev/null, not a terminal, while the process is built, so terminal
        // mode wraps the command.
        ScopedDescriptor quiet(1, devNull);
        process = std::make_unique<DURVProcess>(given, nullptr, &output, nullptr, true, true);
    }
    // xhost already ran while the process was being built.
    EXPECT_TRUE(Exists(marker));
    // The terminal gets "-e" and then the given vector unchanged, never one joined command line.
    EXPECT_EQ(ArgumentTexts(*process), (std::vector<std::string>{terminal, "-e", "/bin/echo", "a b",
                                                                 "; touch injected", "$(id)"}));
    const Outcome outcome = Collect(*process, output);
    EXPECT_EQ(outcome.output, "a b ; touch injected $(id)\n");
    EXPECT_EQ(outcome.code, 0);
    // No shell ever read the arguments, so the "; touch" text created nothing.
    EXPECT_FALSE(Exists(folder.Path() + "/injected"));
}

TEST_F(TerminalMode, RefusedWhenXhostFailsOrNoTerminalExists) {
    // Whether the fallback terminal exists on this machine decides the expected outcome of the
    // third case.
    const bool defaultTerminal = DURVFile("/usr/bin/x-terminal-emulator").Exists();
    struct Case {
        const char* name;
        int xhostStatus; // -1: no xhost at all
        bool inheritTerm;
        bool runnable;
        const char* firstArgument;
    } const cases[] = {
        {"xhost fails", 1, true, false, nullptr},
        {"xhost missing", -1, true, false, nullptr},
        {"no TERM in the table", 0, false, defaultTerminal, "/usr/bin/x-terminal-emulator"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the xhost left by an earlier case; unlinking a missing file does nothing.
        unlink((folder.Path() + "/xhost").c_str());
        if (c.xhostStatus >= 0)
            SetXhostStatus(c.xhostStatus);
        ScopedEnvironment path("PATH", folder.Path());
        ScopedEnvironment term("TERM", terminal);
        std::unique_ptr<DURVProcess> process;
        {
            ScopedDescriptor quiet(1, devNull);
            process = std::make_unique<DURVProcess>(Args({"/bin/echo"}), nullptr, nullptr, nullptr,
                                                    c.inheritTerm, true);
        }
        // A refused command leaves arguments null.
        EXPECT_EQ(process->arguments != nullptr, c.runnable);
        if (c.runnable)
            EXPECT_STREQ(process->arguments[0], c.firstArgument);
        else
            EXPECT_FALSE(process->runAsChild(nullptr));
    }
}

TEST_F(TerminalMode, StartsDirectlyWhenStandardOutputIsATerminal) {
    SetXhostStatus(0);
    ScopedEnvironment path("PATH", folder.Path() + ":/usr/bin:/bin");
    ScopedEnvironment term("TERM", terminal);
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // The pseudo-terminal's slave end is a real terminal device that can be put on standard
    // output.
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    std::unique_ptr<DURVProcess> process;
    {
        // With standard output on a terminal, terminal mode runs the command directly.
        ScopedDescriptor onTerminal(1, slave);
        process = std::make_unique<DURVProcess>(Args({"/bin/echo", "x"}), nullptr, nullptr, nullptr,
                                                true, true);
    }
    close(slave);
    close(master);
    EXPECT_FALSE(Exists(marker)) << "xhost must not run";
    EXPECT_EQ(ArgumentTexts(*process), (std::vector<std::string>{"/bin/echo", "x"}));
}

// A thread converting texts holds the conversion lock at random moments; children started
// meanwhile must not need that lock between fork and execve, or they would hang forever.
TEST(ProcessStress, LaunchesWhileAnotherThreadConverts) {
    std::atomic<bool> stop{false};
    std::thread converter([&] {
        while (!stop.load()) {
            // Each conversion is released at once, so the loop can run for the whole test.
            char* text = DURVIconv::UTF8ToLocale("conversion under way");
            DURVIconv::releaseLocale(text);
        }
    });
    // The loop stops at the first failure, so one hang cannot be followed by more.
    for (int i = 0; i < 40 && !HasFailure(); ++i) {
        DURVProcess process(Args({"/bin/sh", "-c", "exit 4"}), nullptr, nullptr, nullptr, true,
                            false);
        // A failed start is reported and the loop moves on; there is no child to wait for.
        if (!process.runAsChild(nullptr)) {
            ADD_FAILURE() << "launch " << i << " did not start";
            continue;
        }
        int code = -1;
        const int result = process.wait(code, GenerousWaitMicroseconds);
        // A child still running after the bound is killed, so it does not outlive the test.
        if (result == 3)
            process.terminate();
        EXPECT_EQ(result, 0) << "launch " << i;
        EXPECT_EQ(code, 4);
    }
    stop = true;
    converter.join();
}

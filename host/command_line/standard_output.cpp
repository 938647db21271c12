// The end of a command-line tool whose standard output carries what it was asked for.
#include "standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int StatusAfterStandardOutput(char const* program, int status) {
    errno = 0;
    bool const flushed = std::fflush(stdout) == 0;
    int const reason = errno;
    if (flushed && !std::ferror(stdout))
        return status;
    // An earlier failed write set the error flag; its reason is gone by now.
    std::fprintf(stderr, "%s: cannot write the standard output%s%s\n", program,
                 reason != 0 ? ": " : "", reason != 0 ? std::strerror(reason) : "");
    return status == 0 ? 1 : status;
}

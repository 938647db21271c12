// The end of a command-line tool whose standard output carries what it was asked for.
#pragma once

// status, or 1 (when status is 0) after a message on standard error naming program, when what
// the tool wrote to its standard output could not all be written (a full disk, a closed
// descriptor): a lost listing or report must not end as a success.
int StatusAfterStandardOutput(char const* program, int status);

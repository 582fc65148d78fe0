// Commands run through the shell or from an argument vector, with bounded
// waits, and quoting for the shell.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Runs "(cmd) 2>&1" through /bin/sh. At most size - 1 bytes of output are
// read into `out` and NUL-terminated; the rest is left unread. The wait for
// the command's end is bounded by a 5-second alarm, the caller's pending
// alarm being restored afterwards; once the command has ended, output that
// something it left running keeps open is read for at most 5 seconds. 0
// when the command was started, -1 when not; the command's exit status is
// not looked at.
int run_command(const char *cmd, char *out, size_t size);
// The same for a program run with an argument vector (argv[0] is looked up
// on PATH), without a shell; its standard error is collected too.
int run_argv(const char *const argv[], char *out, size_t size);

// The text quoted for a POSIX shell as one word, so that no character in it
// can change what a command line does.
std::string shell_quote(std::string_view text);

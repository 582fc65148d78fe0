// Shell, mail, package-version and text helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Runs "(cmd) 2>&1" through /bin/sh. At most size - 1 bytes of output are
// read into `out` and NUL-terminated; the rest is left unread. The wait for
// the command's end is bounded by a 5-second alarm, the caller's pending
// alarm being restored afterwards; once the command has ended, output that
// something it left running keeps open is read for at most 5 seconds. 0 when the command was started, -1 when
// not; the command's exit status is not looked at.
int run_command(const char *cmd, char *out, size_t size);
// The same for a program run with an argument vector (argv[0] is looked up
// on PATH), without a shell; its standard error is collected too.
int run_argv(const char *const argv[], char *out, size_t size);

// The text quoted for a POSIX shell as one word, so that no character in it
// can change what a command line does.
std::string shell_quote(std::string_view text);

// Hands `text` to the shell command `mail_cmd`, run as root, on its
// standard input through a private temporary file. 0 when handed over (also
// when the command then fails), -1 when the file could not be written.
int send_mail(const char *mail_cmd, const char *text);
// A malloc'ed copy of `text` with "\n" appended, or null.
char *make_mail_text(const char *text);

// 1 when the installed version of package `pkg` is at least major.minor
// (compared as text), or when it is not installed and not `required`.
int check_package_version(const char *pkg, const char *major, const char *minor, int required);

// n < 0: cuts `path` at its last "/" and gives it; n == 0: the text after
// the last "/"; n > 0: the text from the component that ends at the last
// "/" whose count from the left is a multiple of n (n == 1: the last two
// components), the whole path when there is none.
char *path_part(char *path, int n);
// 0 when `pattern` ("*" any run, "?" one character) matches all of `text`.
int wildcard_match(const char *text, const char *pattern);
// Copies `count` bytes forward, one by one; gives the count.
uint16_t mem_copy(void *dst, const void *src, uint16_t count);

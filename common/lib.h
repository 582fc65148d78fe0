// Shell, mail, package-version and text helpers.
#pragma once

#include <cstddef>
#include <cstdint>

// Runs "(cmd) 2>&1" through the shell; output cut to size - 1 bytes.
int run_command(const char *cmd, char *out, size_t size);
// Runs a program with an argument vector, no shell; output as run_command.
int run_argv(const char *const argv[], char *out, size_t size);
int send_mail(const char *mail_cmd, const char *text);
char *make_mail_text(const char *text);
int check_package_version(const char *pkg, const char *major, const char *minor, int required);
char *path_part(char *path, int n);
int wildcard_match(const char *text, const char *pattern);
uint16_t mem_copy(void *dst, const void *src, uint16_t count);

#include <string>
#include <string_view>
// The text quoted for a POSIX shell as one word, so that no character in it
// can change what a command line does.
std::string shell_quote(std::string_view text);

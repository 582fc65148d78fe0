// Package-version, path and text helpers.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Log lines: "%b %d %H:%M:%S", a blank, the prefix, the message.
#pragma once

#include <cstdio>

int agentlog_init(const char *argv0);
int log_printf(FILE *stream, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The prefix made by agentlog_init ("" before it ran).
const char *log_prefix();

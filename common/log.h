// Log lines: "%b %d %H:%M:%S", a blank, the prefix, the message.
#pragma once

#include <cstdarg>
#include <cstdio>

int agentlog_init(const char *argv0);
int log_printf(FILE *stream, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The prefix made by agentlog_init ("" before it ran).
const char *log_prefix();

// The tag that log_tagged writes between the prefix and the message: the
// name a program's own texts start with ("mgmtboardd : "), set once at its
// start. The text is not copied, so it must outlive its use (a string
// constant). "" until set; null or "" clears it.
void log_set_tag(const char *tag);
const char *log_tag();
// log_printf with the tag before the message.
int log_tagged(FILE *stream, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int log_vtagged(FILE *stream, const char *fmt, va_list ap) __attribute__((format(printf, 2, 0)));

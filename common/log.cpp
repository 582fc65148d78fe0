/*
 * Writes log lines as one stamped, flushed unit per call. agentlog_init builds the prefix from
 * host, program and process id, and log_set_tag chooses the optional tag; log_line puts both
 * public forms together under the stream's lock. The prefix and tag are process-wide and have no
 * lock, so they are to be set before other threads log.
 */
#include "common/log.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

namespace {
char prefix[104];
const char *tag = "";

// One line: the stamp, the prefix, `head` and the message.
int log_line(FILE *stream, const char *head, const char *fmt, va_list ap) {
    char stamp[32];
    time_t now = time(nullptr);
    struct tm tmv {};
    localtime_r(&now, &tmv);
    // When strftime gives 0 the buffer's contents are undefined, so it is made an empty string.
    if (strftime(stamp, sizeof stamp, "%b %d %H:%M:%S", &tmv) == 0) stamp[0] = '\0';
    // One line at a time per stream, so threads do not interleave pieces.
    flockfile(stream);
    int start = std::fprintf(stream, "%s %s%s", stamp, prefix, head);
    int body = start >= 0 ? std::vfprintf(stream, fmt, ap) : -1;
    int flushed = std::fflush(stream);
    funlockfile(stream);
    if (start < 0 || body < 0 || flushed != 0) return -1;
    // The count includes the stamp, prefix and head, not just the message.
    return start + body;
}
}  // namespace

const char *log_prefix() { return prefix; }

int agentlog_init(const char *argv0) {
    struct utsname u {};
    if (uname(&u) != 0) u.nodename[0] = '\0';
    if (char *dot = std::strchr(u.nodename, '.')) *dot = '\0';
    const char *slash = std::strrchr(argv0, '/');
    const char *prog = slash ? slash + 1 : argv0;
    // A long host or program name is cut to fit 103 characters, which still counts as success.
    int n = std::snprintf(prefix, sizeof prefix, "%s %s[%d]: ", u.nodename, prog,
                          static_cast<int>(getpid()));
    return n < 0 ? -1 : 0;
}

int log_printf(FILE *stream, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = log_line(stream, "", fmt, ap);
    va_end(ap);
    return n;
}

void log_set_tag(const char *t) { tag = t ? t : ""; }

const char *log_tag() { return tag; }

int log_vtagged(FILE *stream, const char *fmt, va_list ap) { return log_line(stream, tag, fmt, ap); }

int log_tagged(FILE *stream, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = log_vtagged(stream, fmt, ap);
    va_end(ap);
    return n;
}

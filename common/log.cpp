#include "common/log.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <ctime>

namespace {
char prefix[104];
}

const char *log_prefix() { return prefix; }

int agentlog_init(const char *argv0) {
    struct utsname u {};
    if (uname(&u) != 0) u.nodename[0] = '\0';
    if (char *dot = std::strchr(u.nodename, '.')) *dot = '\0';
    const char *slash = std::strrchr(argv0, '/');
    const char *prog = slash ? slash + 1 : argv0;
    int n = std::snprintf(prefix, sizeof prefix, "%s %s[%d]: ", u.nodename, prog,
                          static_cast<int>(getpid()));
    return n < 0 ? -1 : 0;
}

int log_printf(FILE *stream, const char *fmt, ...) {
    char stamp[32];
    time_t now = time(nullptr);
    struct tm tmv {};
    localtime_r(&now, &tmv);
    if (strftime(stamp, sizeof stamp, "%b %d %H:%M:%S", &tmv) == 0) stamp[0] = '\0';
    // One line at a time per stream, so threads do not interleave pieces.
    flockfile(stream);
    int head = std::fprintf(stream, "%s %s", stamp, prefix);
    int body = -1;
    if (head >= 0) {
        va_list ap;
        va_start(ap, fmt);
        body = std::vfprintf(stream, fmt, ap);
        va_end(ap);
    }
    int flushed = std::fflush(stream);
    funlockfile(stream);
    if (head < 0 || body < 0 || flushed != 0) return -1;
    return head + body;
}

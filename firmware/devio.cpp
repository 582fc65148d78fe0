#include "firmware/devio.h"

#include <unistd.h>

#include "common/log.h"
#include "platform/platform.h"

namespace {
constexpr int OPEN_ATTEMPTS = 6;
constexpr unsigned RETRY_SECONDS = 5;
}

int open_retrying(const char *path, int flags) {
    for (int attempt = 1; attempt <= OPEN_ATTEMPTS; ++attempt) {
        const int fd = plat_open(path, flags);
        if (fd >= 0) return fd;
        if (attempt < OPEN_ATTEMPTS) plat_sleep(RETRY_SECONDS);
    }
    return -1;
}

int open_file(const char *path, int flags, int *fd) {
    *fd = open_retrying(path, flags);
    if (*fd >= 0) return 0;
    // The line names the ROM-call node whatever the path was; callers and
    // their logs rely on the text as it is.
    log_printf(stderr, "ERROR: Failed to open /dev/vrnhealth/crom.\n");
    return -1;
}

int read_buf(int fd, off_t offset, size_t count, void *buf) {
    if (plat_lseek(fd, offset, SEEK_SET) != offset) return -1;
    return plat_read(fd, buf, count) == ssize_t(count) ? 0 : -1;
}

/*
 * Loops over read and write until the whole length is moved, since one call may transfer less; on
 * failure the part already transferred stays in the buffer or the file.
 */
#include "common/fileio.h"

#include <unistd.h>

#include <cerrno>

bool read_full(int fd, void *buf, size_t len) {
    auto *p = static_cast<char *>(buf);
    while (len > 0) {
        ssize_t n = read(fd, p, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool write_full(int fd, const void *buf, size_t len) {
    const auto *p = static_cast<const char *>(buf);
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Whole-buffer reads and writes on a descriptor, restarted after signals.
#pragma once

#include <cstddef>

// True when all `len` bytes were read (false at end of file or on error).
bool read_full(int fd, void *buf, size_t len);
// True when all `len` bytes were written.
bool write_full(int fd, const void *buf, size_t len);

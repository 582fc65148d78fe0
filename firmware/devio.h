// Device opens with retries and exact positioned reads, shared by the
// health and standard equipment agents.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Up to 6 attempts to open `path` with `flags`, 5 s apart: the descriptor,
// or -1 when every attempt failed. Logs nothing.
int open_retrying(const char *path, int flags);
// open_retrying into *fd (the last attempt's result). 0 on success; -1
// after logging the failure line.
int open_file(const char *path, int flags, int *fd);
// Seeks to `offset` and reads exactly `count` bytes into `buf`: 0 or -1.
int read_buf(int fd, off_t offset, size_t count, void *buf);

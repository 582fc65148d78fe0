// Firmware environment variables (EVs): named byte strings kept by the
// firmware, read and written through ROM calls on the ROM-call node. The
// standard equipment agent links these routines as they are (library
// vlxfwlib).
#pragma once

#include <cstdint>

// Opens the ROM-call node read-write for the EV calls: up to 6 attempts,
// 5 s apart. 0 when open, -1 when every attempt failed. Once open the
// descriptor stays open for the life of the process.
int ev_open();
// Reads EV `name` into `buf`; *length is the buffer's size in and, after a
// completed call (also one the firmware failed), the EV's length out,
// which may exceed the buffer. No terminator is added. 0 or -1.
int ev_read(const char *name, void *buf, uint32_t *length);
// Writes *length bytes of `value` to EV `name`. 0 or -1.
int ev_write(const char *name, const void *value, const uint32_t *length);

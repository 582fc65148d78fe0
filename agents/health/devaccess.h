// The health agent's build of the device-access library: physical memory,
// the ROM System Information Table and the I/O-port helpers, which in this
// build touch no port.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads `count` bytes of physical memory at `addr` through "/dev/mem": 0 or
// -1; the buffer is not cleared first.
int phys_read(uint32_t addr, size_t count, void *buf);
// Copies the data of the first table record of `type` into `buf`, at most
// *length bytes; *length becomes the record's full length. 0 when found.
int rom_sit_lookup(uint8_t type, void *buf, uint32_t *length);
// Health build: sets the privilege flag without asking the system; 0.
int get_io_privilege();
// Health build: no port access; the byte is left as it was; 0.
int io_port_read(uint16_t port, uint8_t *byte);
int io_port_write(uint16_t port, const uint8_t *byte);
// Sets bit 0 of the slot scan chain control byte (port 0xC64) through the
// port helpers: -1 when one of them fails, else 0.
int request_slot_scan_chain(uint8_t *byte);

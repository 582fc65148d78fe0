// The standard equipment agent's build of the device-access library:
// physical memory through "/dev/mem", the machine checks, CMOS, I/O ports
// and the kernel's memory total. The device open and positioned read are
// the shared ones (open_file, read_buf).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Reads `count` bytes at `offset` of `path` (opened read-only with
// open_file): 0, or -1 (a failed open is logged).
int get_buffer(const char *path, off_t offset, size_t count, void *buf);
// Zero-fills `buf` over `count`, then reads physical memory at `addr`: 0 or -1.
int get_system_memory(uint32_t addr, size_t count, void *buf);
// Reads physical memory without clearing the buffer first. 1 on success and
// 0 on failure (the reverse of the other routines); the failing step is
// named on standard output.
int phys_read_verbose(uint32_t addr, size_t count, void *buf);

// 0 when the machine is an EISA machine, -1 when not: "EISA" in the ROM,
// or both bus bits of the ROM table's record 15. Computed once per process.
int eisa_check();
// 0 when the ROM carries the maker's signature, else -1.
int maker_rom_check();

// One CMOS byte through ports 0x70 and 0x71: 0, or -1 after reporting
// "ioperm()" through perror (no port is touched then).
int cmos_read(uint8_t index, uint8_t *byte);
// One byte from or to an I/O port; the first access asks for I/O privilege
// level 3. 0, or -1 after reporting "iopl()" through perror.
int port_read(uint16_t port, uint8_t *byte);
int port_write(uint16_t port, const uint8_t *byte);

// The kernel's memory total in kilobytes: "MemTotal:" of "/proc/meminfo",
// or in a file of the older layout alone the byte count of its "Mem:" line
// (the line after the header); 0 when it cannot be read.
uint64_t meminfo_total();
// The same total as a 32-bit item holds it: the largest such value when
// the total does not fit.
uint32_t meminfo_total_item();

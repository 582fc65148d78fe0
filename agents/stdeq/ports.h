// The serial and parallel ports from the BIOS data area, the diskette
// drives from CMOS and the fixed disks from CMOS and the BIOS fixed-disk
// parameter table: objects made once by the start-up inventory.
#pragma once

#include <cstdint>

// 0, or -1 when the BIOS data area cannot be read or an object cannot be made.
int inventory_ports();
// 0, or -1 when CMOS byte 0x10 cannot be read or an object cannot be made.
int inventory_diskettes();
// 0, or -1 at the first CMOS read, geometry read or object that fails.
int inventory_fixed_disks();
// Capacity in megabytes of the parameter table's entry for `type`, with
// its geometry; 0 when the entry cannot be read.
int32_t fixed_disk_geometry(int type, uint16_t *cylinders, uint8_t *heads, uint8_t *sectors);

/*
 * Lists the machine's legacy ports and drives as management objects. Port addresses come from the
 * BIOS data area, drive types from CMOS, and fixed-disk geometry from a table in the BIOS ROM.
 * Each inventory function reads its source, then builds one object per item found through a
 * builder that is called once to create and once to write. A failure ends that function with -1,
 * and objects written before it stay. Nothing is kept here between calls.
 */
#include "agents/stdeq/ports.h"

#include <cstdio>

#include "agents/stdeq/builders.h"
#include "agents/stdeq/devaccess.h"
#include "common/objkit.h"

namespace {

constexpr uint32_t BDA = 0x400;
constexpr size_t BDA_READ = 257;
// Offsets into the BIOS data area: four COM words fill bytes 0 to 7, and the LPT words follow.
constexpr size_t COM_AT = 0x00, LPT_AT = 0x08;
constexpr int COM_PORTS = 4, LPT_PORTS = 3;
// The entry for a type lies 16 bytes per type beyond this address, so type 1 is at 0xFE401.
constexpr uint32_t PARAMETER_TABLE = 0xFE3F1, PARAMETER_ENTRY = 16;
constexpr uint8_t CMOS_DISKETTES = 0x10, CMOS_FIRST_CONTROLLER = 0x12, EXTENDED_TYPE = 15;
constexpr uint8_t CMOS_EXTENDED[] = {0x19, 0x1A}, CMOS_SECOND_CONTROLLER[] = {0x1B, 0x1C};
using serial_k = kit_kind<"stdeq", "serial">;
using parallel_k = kit_kind<"stdeq", "parallel">;
using floppy_k = kit_kind<"stdeq", "floppyDisk">;
using fixed_disk_k = kit_kind<"stdeq", "fixedDisk">;

uint16_t word(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// One port object: create, fill, write. Serial and parallel ports have
// the same items under their own names.
template <class K>
int port_obj(mib_obj *(*builder)(int, int), typename K::number index, typename K::number addr_item,
             typename K::text desc, int n, const char *form, int number, uint16_t addr) {
    const kit_object<K> o(builder(1, n));
    if (!o) return -1;
    char text[64];
    std::snprintf(text, sizeof text, form, number, addr);
    o.set(index, n);
    o.set(addr_item, addr);
    o.set_text(desc, text);
    return builder(0, n) ? 0 : -1;
}
int parallel_port(int n, int number, uint16_t addr) {
    return port_obj<parallel_k>(parallel_object, "vrnSeParallelPortIndex", "vrnSeParallelPortAddr",
                                "vrnSeParallelPortDesc", n, "LPT%d (Address 0x%X)", number, addr);
}
int serial_port(int n, int number, uint16_t addr) {
    return port_obj<serial_k>(serial_object, "vrnSeSerialPortIndex", "vrnSeSerialPortAddr", "vrnSeSerialPortDesc",
                              n, "COM%d (Address 0x%X)", number, addr);
}

// The geometry is read before the object is created, so a type without a usable entry leaves no
// half-filled object behind. A capacity that rounds to 0 megabytes is refused in the same way as a
// failed read.
int disk_obj(int n, int type) {
    uint16_t cyls;
    uint8_t heads, sectors;
    const int32_t mb = fixed_disk_geometry(type, &cyls, &heads, &sectors);
    if (mb == 0) return -1;
    const kit_object<fixed_disk_k> o(fixed_disk_object(1, n));
    if (!o) return -1;
    o.set("vrnSeFixedDiskIndex", n);
    o.set("vrnSeFixedDiskType", type);
    o.set("vrnSeFixedDiskCyls", cyls);
    o.set("vrnSeFixedDiskHeads", heads);
    o.set("vrnSeFixedDiskSectors", sectors);
    o.set("vrnSeFixedDiskCapacity", mb);
    return fixed_disk_object(0, n) ? 0 : -1;
}

}  // namespace

int inventory_ports() {
    uint8_t bda[BDA_READ];
    if (get_system_memory(BDA, sizeof bda, bda) != 0) return -1;
    int next = 1;
    // The index counts the ports found while the name keeps the port's position: with only the
    // second word set to 0x378, the object has index 1 and the text "LPT2 (Address 0x378)".
    for (int i = 0; i < LPT_PORTS; ++i) {
        const uint16_t addr = word(bda + LPT_AT + 2 * i);
        if (addr && parallel_port(next++, i + 1, addr) != 0) return -1;
    }
    next = 1;
    for (int i = 0; i < COM_PORTS; ++i) {
        const uint16_t addr = word(bda + COM_AT + 2 * i);
        // COM1 is listed even without an address.
        if ((addr || i == 0) && serial_port(next++, i + 1, addr) != 0) return -1;
    }
    return 0;
}

int inventory_diskettes() {
    uint8_t types;
    if (cmos_read(CMOS_DISKETTES, &types) != 0) return -1;
    int next = 0;
    // The high half of the byte is the first drive. Indexes start at 0 and leave no gaps: 0x04 has
    // no first drive, so the second one gets index 0 and is reported as type 5.
    for (int t : {types >> 4, types & 0x0F}) {
        if (t == 0) continue;
        const kit_object<floppy_k> o(floppy_object(1, next));
        if (!o) return -1;
        o.set("vrnSeFloppyDiskIndex", next);
        o.set("vrnSeFloppyDiskType", t + 1);
        if (!floppy_object(0, next++)) return -1;
    }
    return 0;
}

int inventory_fixed_disks() {
    for (int drive = 0; drive < 2; ++drive) {
        uint8_t b;
        if (cmos_read(CMOS_FIRST_CONTROLLER, &b) != 0) return -1;
        int type = drive == 0 ? b >> 4 : b & 0x0F;
        // Four bits cannot hold a type above 14, so 15 points to a full byte elsewhere. For 0xF2,
        // drive 0 takes its type from byte 0x19 and drive 1 is type 2.
        if (type == EXTENDED_TYPE) {
            if (cmos_read(CMOS_EXTENDED[drive], &b) != 0) return -1;
            type = b;
        }
        if (type && disk_obj(drive, type) != 0) return -1;
    }
    // Both bytes are read before either disk is made, so a failed read adds no object for this
    // controller. Its disks have the fixed indexes 2 and 3, even when the first controller has
    // none.
    uint8_t types[2];
    for (int drive = 0; drive < 2; ++drive)
        if (cmos_read(CMOS_SECOND_CONTROLLER[drive], &types[drive]) != 0) return -1;
    for (int drive = 0; drive < 2; ++drive)
        if (types[drive] && disk_obj(2 + drive, types[drive]) != 0) return -1;
    return 0;
}

int32_t fixed_disk_geometry(int type, uint16_t *cylinders, uint8_t *heads, uint8_t *sectors) {
    uint8_t e[PARAMETER_ENTRY];
    if (get_system_memory(PARAMETER_TABLE + PARAMETER_ENTRY * uint32_t(type), sizeof e, e) != 0) return 0;
    *cylinders = word(e);
    *heads = e[2];
    *sectors = e[14];
    // Sectors of 512 bytes make 2048 to the megabyte, and adding 1024 rounds to the nearest: 977
    // cylinders, 5 heads and 17 sectors are 83045 sectors, or 41 MB. The product can exceed a
    // signed 32-bit integer, hence the 64-bit arithmetic.
    return int32_t((uint64_t(*cylinders) * *heads * *sectors + 1024) / 2048);
}

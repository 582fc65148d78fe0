#include "agents/stdeq/ports.h"

#include <cstdio>

#include "agents/stdeq/builders.h"
#include "agents/stdeq/devaccess.h"
#include "common/catobj.h"

namespace {

constexpr uint32_t BDA = 0x400;
constexpr size_t BDA_READ = 257;
constexpr size_t COM_AT = 0x00, LPT_AT = 0x08;
constexpr int COM_PORTS = 4, LPT_PORTS = 3;
constexpr uint32_t PARAMETER_TABLE = 0xFE3F1, PARAMETER_ENTRY = 16;
constexpr uint8_t CMOS_DISKETTES = 0x10, CMOS_FIRST_CONTROLLER = 0x12, EXTENDED_TYPE = 15;
constexpr uint8_t CMOS_EXTENDED[] = {0x19, 0x1A}, CMOS_SECOND_CONTROLLER[] = {0x1B, 0x1C};
enum { INDEX, ADDR, DESC };                     // serial and parallel
enum { DISK_INDEX, DISK_TYPE, CYLS, HEADS, SECTORS, CAPACITY };  // fixedDisk

uint16_t word(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// One port object: create, fill, write.
int port_obj(mib_obj *(*builder)(int, int), int n, const char *form, int number, uint16_t addr) {
    mib_obj *o = builder(1, n);
    if (!o) return -1;
    char text[64];
    std::snprintf(text, sizeof text, form, number, addr);
    obj_set_int(o, INDEX, n);
    obj_set_int(o, ADDR, addr);
    obj_set_text(o, DESC, text);
    return builder(0, n) ? 0 : -1;
}

int disk_obj(int n, int type) {
    uint16_t cyls;
    uint8_t heads, sectors;
    const int32_t mb = fixed_disk_geometry(type, &cyls, &heads, &sectors);
    if (mb == 0) return -1;
    mib_obj *o = fixed_disk_object(1, n);
    if (!o) return -1;
    const int32_t values[] = {n, type, cyls, heads, sectors, mb};
    for (int i = DISK_INDEX; i <= CAPACITY; ++i) obj_set_int(o, i, values[i]);
    return fixed_disk_object(0, n) ? 0 : -1;
}

}  // namespace

int inventory_ports() {
    uint8_t bda[BDA_READ];
    if (get_system_memory(BDA, sizeof bda, bda) != 0) return -1;
    int next = 1;
    for (int i = 0; i < LPT_PORTS; ++i) {
        const uint16_t addr = word(bda + LPT_AT + 2 * i);
        if (addr && port_obj(parallel_object, next++, "LPT%d (Address 0x%X)", i + 1, addr) != 0) return -1;
    }
    next = 1;
    for (int i = 0; i < COM_PORTS; ++i) {
        const uint16_t addr = word(bda + COM_AT + 2 * i);
        // COM1 is listed even without an address.
        if ((addr || i == 0) && port_obj(serial_object, next++, "COM%d (Address 0x%X)", i + 1, addr) != 0) return -1;
    }
    return 0;
}

int inventory_diskettes() {
    uint8_t types;
    if (cmos_read(CMOS_DISKETTES, &types) != 0) return -1;
    int next = 0;
    for (int t : {types >> 4, types & 0x0F}) {
        if (t == 0) continue;
        mib_obj *o = floppy_object(1, next);
        if (!o) return -1;
        obj_set_int(o, 0, next);
        obj_set_int(o, 1, t + 1);
        if (!floppy_object(0, next++)) return -1;
    }
    return 0;
}

int inventory_fixed_disks() {
    for (int drive = 0; drive < 2; ++drive) {
        uint8_t b;
        if (cmos_read(CMOS_FIRST_CONTROLLER, &b) != 0) return -1;
        int type = drive == 0 ? b >> 4 : b & 0x0F;
        if (type == EXTENDED_TYPE) {
            if (cmos_read(CMOS_EXTENDED[drive], &b) != 0) return -1;
            type = b;
        }
        if (type && disk_obj(drive, type) != 0) return -1;
    }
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
    return int32_t((uint64_t(*cylinders) * *heads * *sectors + 1024) / 2048);
}

/*
 * Fills the sinfo object's items: product name, serial number, board id, ROM date, flash support,
 * form factor, and the security and port controls. Where a value has several sources, they are
 * tried in a fixed order, such as a ROM table record before the date in the BIOS area. The
 * inventory functions pass values on through the object itself, so their order matters:
 * inventory_security picks the port chip by the system id that inventory_product stores, and
 * flash_rom_support reads the year that inventory_rom_dates has just written. An inventory
 * function that finds no sinfo object returns at once.
 */
#include "agents/stdeq/sysinfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "agents/stdeq/boardid.h"
#include "agents/stdeq/devaccess.h"
#include "agents/stdeq/romcalls.h"
#include "agents/stdeq/romtable.h"
#include "agents/stdeq/smbios.h"
#include "agents/stdeq/stdeq.h"
#include "common/agent.h"
#include "common/log.h"
#include "firmware/ev.h"

namespace {

// The ten security and control items, in item order.
constexpr sinfo_k::number controls[] = {
    "vrnSiPowerOnPassword",    "vrnSiNetServerMode",      "vrnSiQuickLockPassword",   "vrnSiQuickBlank",
    "vrnSiDisketteBootControl", "vrnSiSerialPortAControl", "vrnSiSerialPortBControl",  "vrnSiParallelPortControl",
    "vrnSiFloppyDiskControl",  "vrnSiFixedDiskControl",
};
constexpr int CONTROLS = int(std::size(controls));
// A control's place in `controls` and in the raw values is its distance from the first item's
// number, which holds only while the numbers run without a gap; the assertion stops the build
// otherwise.
consteval bool controls_follow() {
    for (int i = 0; i < CONTROLS; ++i)
        if (controls[i].index != controls[0].index + i) return false;
    return true;
}
static_assert(controls_follow(), "the security and control items follow one another");
// A control's place in `controls`, and in the values read of them.
consteval int control(const char *name) { return sinfo_k::number(name).index - controls[0].index; }
constexpr int POWER_ON = control("vrnSiPowerOnPassword"), NET_SERVER = control("vrnSiNetServerMode"),
              QUICK_LOCK = control("vrnSiQuickLockPassword"), QUICK_BLANK = control("vrnSiQuickBlank"),
              DISKETTE_BOOT = control("vrnSiDisketteBootControl"), SERIAL_A = control("vrnSiSerialPortAControl"),
              SERIAL_B = control("vrnSiSerialPortBControl"), PARALLEL = control("vrnSiParallelPortControl"),
              FLOPPY = control("vrnSiFloppyDiskControl"), FIXED_DISK = control("vrnSiFixedDiskControl");

constexpr size_t TEXT_MAX = 255;
constexpr uint8_t CMOS_MACHINE_ID = 0x24, CMOS_SECURITY = 0x13, CMOS_QUICKBLANK = 0x2C, CMOS_FLOPPY_CTL = 0x29;
// The largest id that the mask 0x7F leaves. With it, inventory_product takes the name from the
// board-ID database instead of SMBIOS.
constexpr int MACHINE_ID_BOARD = 127;
constexpr const char *GENERIC_PRODUCT = "Varnel Personal Computer";
// Both addresses lead to the same date characters: 0xFFFE4 + 17 = 0xFFFF5.
constexpr uint32_t ROM_BYTES_AT = 0xFFFE4, ROM_DATE_OFFSET = 17, BIOS_DATE_AT = 0xFFFF5;
constexpr size_t ROM_BYTES = 27, BIOS_DATE = 8;
constexpr uint8_t SIT_ROM_DATE = 128, SIT_SYSTEM = 7, SIT_SECURITY = 5;
constexpr int DISABLED_ITEM = 2, ENABLED_ITEM = 3;
constexpr int FLASH_NO_DATE = 2, FLASH_YES = 3, FORM_BLADE = 7;

struct pair16 {
    int key, value;
};
// Machine id -> capability mask.
constexpr pair16 capability_table[] = {
    {0x41, 0x0B}, {0x38, 0x0B}, {0x46, 0x0B}, {0x42, 0x0B}, {0x44, 0x0B}, {0x3B, 0x0B}, {0x31, 0x00},
    {0x51, 0x03}, {0x54, 0x0B}, {0x53, 0x0F}, {0x32, 0x00}, {0x36, 0x03}, {0x3A, 0x03}, {0x3C, 0x0F},
    {0x35, 0x00}, {0x39, 0x03}, {0x3D, 0x0F}, {0x37, 0x03}, {0x33, 0x00}, {0x52, 0x01}, {0x55, 0x01},
    {0x62, 0x1B}, {0x61, 0x1B}, {0x65, 0x1B}, {0x68, 0x1B}, {0x67, 0x1B},
};
// System board product number -> port-control chip kind.
constexpr pair16 chip_table[] = {
    {0x1201, 1}, {0x0101, 1}, {0x0401, 2}, {0x0571, 5}, {0x0579, 5}, {0x0589, 5}, {0x0671, 5}, {0x0679, 6},
    {0x0688, 6}, {0x0689, 6}, {0x0691, 6}, {0x0709, 6}, {0x0808, 6}, {0x0809, 6}, {0x0687, 6}, {0x0686, 6},
};
// ROM table form factor code -> item value (index = code).
constexpr int form_factor_of_code[] = {1, 2, 3, 1, 4, 5, 6, 7};
// Machine ids outside the capability table whose mask still depends on
// the ROM's date.
constexpr int OLD_ROM_IDS[] = {0x5A, 0x13};
// OLD_CAPS holds the bits 0x04, 0x08 and 0x10, which security_capabilities takes away under an
// early ROM date.
constexpr int ALL_CAPS = 0x1F, OLD_CAPS = 0x1C;

const pair16 *lookup(const pair16 *begin, const pair16 *end, int key) {
    for (const pair16 *p = begin; p != end; ++p)
        if (p->key == key) return p;
    return nullptr;
}

// Gives -1 unless both characters are digits. The second is looked at only after the first has
// passed, so a text that ends at p is not read beyond its terminator.
int two_digits(const char *p) {
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return -1;
    return (p[0] - '0') * 10 + (p[1] - '0');
}

int compare(int a, int b) { return a > b ? 1 : a < b ? -1 : 0; }

// CMOS byte 0x24, whose failure is the one read failure logged here.
int read_machine_id(uint8_t *byte) {
    if (cmos_read(CMOS_MACHINE_ID, byte) == 0) return 0;
    log_printf(stderr, "Machine ID From Configuration Memory\n");
    return -1;
}

// Three letters and the product number in hexadecimal ("VRN7200").
std::string eisa_id_text(const uint8_t id[5]) {
    char text[16];
    std::snprintf(text, sizeof text, "%c%c%c%02X%02X", id[0], id[1], id[2], id[3], id[4]);
    return text;
}

bool eisa_board(uint8_t id[5]) { return eisa_ok() == EISA_OK && system_board_id(id) == 0; }

// The QuickTest year (0: no date), from the item.
int quicktest_year(kit_object<sinfo_k> o) {
    // High byte first, as inventory_rom_dates stores it: 0x07, 0xC6 gives 1990.
    const auto *d = static_cast<const uint8_t *>(item_value(&o.record("vrnSiQuickTestRomDate")));
    return d[0] << 8 | d[1];
}

void set_caps_item(int32_t *raw, int control, bool on) { raw[control] = on ? 1 : 0; }

uint8_t in(uint16_t port) {
    // port_read's result is dropped, so the preset gives a defined value even if the read stores
    // nothing.
    uint8_t v = 0xFF;
    port_read(port, &v);
    return v;
}
void out(uint16_t port, uint8_t v) { port_write(port, &v); }

// The floppy and fixed-disk probes of chip kinds 5 and 6: CMOS for the
// floppy, a disk controller function of the system board for the disk.
void probe_disks_cmos(int32_t *raw) {
    uint8_t b;
    // An unreadable byte counts as no floppy control.
    raw[FLOPPY] = cmos_read(CMOS_FLOPPY_CTL, &b) == 0 && (b & 0x10) ? 1 : 0;
    uint8_t rec[EISA_SLOT_RECORD];
    if (read_slot_record(0, rec) != 0) return;
    static constexpr char DISK_CONTROLLER[] = "MSD,DSKCTL;CTL";
    constexpr size_t TYPE_TEXT = 0x23;
    // rec[6] bounds the walk over the functions. A block that cannot be read is skipped, not taken
    // as the end. The comparison leaves out the terminator, so a longer type text with this
    // beginning matches too; with no match the disk keeps the 0 its caller set.
    for (int f = 0; f < rec[6]; ++f) {
        uint8_t block[EISA_FUNCTION_BLOCK] = {};
        if (read_function_block(0, uint8_t(f), block) != 0) continue;
        if (std::memcmp(block + TYPE_TEXT, DISK_CONTROLLER, sizeof DISK_CONTROLLER - 1) == 0) {
            raw[FIXED_DISK] = 1;
            return;
        }
    }
}

// Fills the port and disk places of raw only where a probe gives an answer, so the caller has to
// clear them first. A selecting write decides what the following read returns, so the two must not
// be swapped.
void probe_ports(int kind, int32_t *raw) {
    constexpr uint16_t CTL = 0xC94, CTL_B = 0xDC94, DATA = 0xC9B, DATA_B = 0xDC9B;
    auto r = [&](int control) -> int32_t & { return raw[control]; };
    switch (kind) {
    case 0:
        return;
    case 6: {
        constexpr uint16_t INDEX = 0x15C, DATA6 = 0x15D;
        const struct {
            int item;
            uint8_t device;
        } devices[] = {{SERIAL_A, 6}, {SERIAL_B, 5}, {PARALLEL, 4}};
        // Index 7 takes the device number; bit 0 of register 0x30 is then that device's state.
        for (const auto &d : devices) {
            out(INDEX, 7);
            out(DATA6, d.device);
            out(INDEX, 0x30);
            r(d.item) = in(DATA6) & 1;
        }
        probe_disks_cmos(raw);
        return;
    }
    case 5: {
        constexpr uint16_t INDEX = 0x398, DATA5 = 0x399;
        uint8_t v[3];
        // Each pass keeps the index port's top bit and clears the rest, so the three bytes come
        // from the same register. A value of 0x03 gives serial A 1, serial B 0 and parallel 1.
        for (uint8_t &x : v) {
            out(INDEX, in(INDEX) & 0x80);
            x = in(DATA5);
        }
        r(SERIAL_A) = (v[0] >> 1) & 1;
        r(SERIAL_B) = (v[1] >> 2) & 1;
        r(PARALLEL) = v[2] & 1;
        probe_disks_cmos(raw);
        return;
    }
    default:
        break;
    }
    // The control port's high nibble is kept while the low one selects: 2 for the parallel port, 3
    // for the disks. Kinds 1 and 2 have serial port B behind a second pair of ports; the others
    // select it with 1 on the first pair.
    const uint8_t v = in(CTL) & 0xF0;
    out(CTL, kind == 1 ? v | 1 : v);
    r(SERIAL_A) = in(DATA) & 1;
    if (kind == 1 || kind == 2) {
        const uint8_t b = in(CTL_B);
        // 0xFF counts as no second controller and leaves serial port B at 0.
        if (b != 0xFF) {
            out(CTL_B, kind == 1 ? (b & 0xF0) | 1 : b & 0xF0);
            r(SERIAL_B) = in(DATA_B) & 1;
        }
    } else {
        out(CTL, v | 1);
        const uint8_t b = in(DATA);
        r(SERIAL_B) = b == 2 ? 0 : b & 1;
    }
    out(CTL, v | 2);
    r(PARALLEL) = in(DATA) & 1;
    out(CTL, v | 3);
    // With bit 0 set the floppy byte is not read and the floppy stays 0. With bit 1 set, kinds
    // other than 1 and 2 do not read 0xC99 for the fixed disk: a low digit of 2 gives it the
    // floppy's bit, 3 gives it 1.
    const uint8_t a = in(0xC9A);
    uint8_t b = 0;
    if (!(a & 1)) {
        b = in(0xC98);
        r(FLOPPY) = b & 1;
    }
    if (!(a & 2) || kind == 1 || kind == 2) r(FIXED_DISK) = in(0xC99) & 1;
    else r(FIXED_DISK) = !(a & 1) ? b & 1 : 1;
}

}  // namespace

kit_object<sinfo_k> sinfo_obj() { return kit_object<sinfo_k>(find_obj(&obj_list, 0, "stdeq/sinfo")); }

// Two-digit years turn at 80: 79 gives 2079, 80 gives 1980. The date comparisons need full years,
// or 05 would come before 92.
int rom_full_year(int yy) { return yy < 80 ? 2000 + yy : 1900 + yy; }

int inventory_service_number() {
    const kit_object<sinfo_k> o = sinfo_obj();
    if (!o) return 0;
    char buf[TEXT_MAX + 1] = {};
    uint32_t len = TEXT_MAX;
    if (ev_read("XVHSRV", buf, &len) != 0) len = 0;
    // The text ends at the reported length, capped at 255, the buffer's last place; a failed read
    // stores an empty text.
    buf[len < TEXT_MAX ? len : TEXT_MAX] = '\0';
    o.set_text("vrnSiSysServiceNum", buf);
    return 0;
}

std::string board_name_of_id(const uint8_t id[5]) {
    std::string text = eisa_id_text(id);
    int found = 0;
    return boardid_board_name("BOARD", text.data(), &found);
}

int inventory_product() {
    const kit_object<sinfo_k> o = sinfo_obj();
    if (!o) return -1;
    uint8_t byte;
    if (read_machine_id(&byte) != 0) return -1;
    const int m = byte & 0x7F;
    uint8_t id[5];
    const bool board = eisa_board(id);
    // The product name table is left empty: names come from the board-ID
    // database, SMBIOS or the generic name.
    std::string name;
    smbios_struct sys;
    if (m == MACHINE_ID_BOARD && board) {
        name = board_name_of_id(id);
        // A name that begins with the id's own letters, as the raw id VRN7200 does, gives way to
        // the generic one.
        if (name.compare(0, 3, "VRN") == 0) name = GENERIC_PRODUCT;
    } else if (smbios_present() && smbios_find(1, 0, &sys)) {
        // Byte 5 of the type-1 structure is the number of its product name string. In a structure
        // too short for it the number reads as 0, which gives an empty text and so the generic
        // name.
        name = smbios_text(sys, sys.byte(5));
    }
    if (name.empty()) name = GENERIC_PRODUCT;
    o.set_text("vrnSiProductName", name.substr(0, TEXT_MAX).c_str());
    // High byte first: 0x12, 0x01 gives 0x1201, a key of chip_table, where inventory_security
    // looks the item up again.
    o.set("vrnSiSystemId", board ? id[3] * 256 + id[4] : 0);
    o.set("vrnSiProductId", m);
    // smbios_chassis_ids clears the serial number even when it finds none, so the EISA number must
    // be written after it. That one needs a ROM date later than 26 June 1992; the same day (0) or
    // an unreadable date (-2) skips it.
    if (smbios_present() && smbios_chassis_ids() == 1) return 0;
    if (eisa_ok() == EISA_OK && rom_date_after(6, 26, 92) == 1) {
        char serial[SERIAL_NUMBER_MAX + 1] = {};
        if (system_serial_number(serial) == 0 && serial[0]) o.set_text("vrnSiSysSerialNum", serial);
    }
    return 0;
}

int rom_date_text(char out[ROM_DATE_TEXT]) {
    uint8_t rec[4];
    uint32_t len = sizeof rec;
    if (rom_sit_find(SIT_ROM_DATE, 0, rec, &len) == 0) {
        // Month, day, then the year with its low byte first: 5, 15, 0xC6, 0x07 gives 05/15/1990.
        const unsigned year = rec[2] | unsigned(rec[3]) << 8;
        std::snprintf(out, ROM_DATE_TEXT, "%02u/%02u/%4u", rec[0] % 100u, rec[1] % 100u, year % 10000u);
        return 0;
    }
    // This form has eight characters and a two-digit year; callers tell it from the ten-character
    // one by its length.
    char date[BIOS_DATE];
    if (get_system_memory(BIOS_DATE_AT, sizeof date, date) != 0) return -1;
    std::memcpy(out, date, sizeof date);
    out[sizeof date] = '\0';
    return 0;
}

// 1 for a ROM date later than the given day, 0 for the same day, -1 for an earlier one and -2 when
// it cannot be read, so the result must not be tested as a plain truth value. Only the BIOS area's
// date counts here, not the ROM table record.
int rom_date_after(int month, int day, int yy) {
    char rom[ROM_BYTES];
    if (get_system_memory(ROM_BYTES_AT, sizeof rom, rom) != 0) return -2;
    const char *d = rom + ROM_DATE_OFFSET;
    const int m = two_digits(d), dd = two_digits(d + 3), y = two_digits(d + 6);
    if (m < 0 || dd < 0 || y < 0) return -2;
    if (int c = compare(rom_full_year(y), rom_full_year(yy))) return c;
    if (int c = compare(m, month)) return c;
    return compare(dd, day);
}

// Gives -1 for an earlier date, else 0, also for a text too short to hold a date. 05/14/90 against
// 5, 15, 90 agrees in year and month, and day 14 makes it -1.
int rom_date_at_least(const char *text, int month, int day, int yy) {
    const size_t n = std::strlen(text);
    int year;
    if (n >= 10) year = std::atoi(text + 6);
    else if (n >= 8) year = rom_full_year(two_digits(text + 6) < 0 ? 0 : two_digits(text + 6));
    else return 0;
    int c = compare(year, rom_full_year(yy));
    if (!c) c = compare(two_digits(text), month);
    if (!c) c = compare(two_digits(text + 3), day);
    return c < 0 ? -1 : 0;
}

int inventory_rom_dates() {
    const kit_object<sinfo_k> o = sinfo_obj();
    if (!o) return 0;
    uint8_t csm[256] = {};
    uint32_t len = sizeof csm;
    int year = 0, month = 0, day = 0;
    // A failed or empty read, or 0xFF in all three date bytes, leaves the year at 0, which
    // flash_rom_support takes as no date.
    const bool none = read_xvhcsm(csm, &len) != 0 || len == 0 || (csm[1] == 0xFF && csm[2] == 0xFF && csm[3] == 0xFF);
    // A zero month byte sends the search to the ROM's own date, which is used only if its length
    // and digits fit.
    if (!none && csm[1] == 0) {
        char text[ROM_DATE_TEXT] = {};
        if (rom_date_text(text) == 0) {
            const size_t n = std::strlen(text);
            const int yy = two_digits(text + 6), mm = two_digits(text), dd = two_digits(text + 3);
            if ((n == 10 || n == 8) && yy >= 0 && mm >= 0 && dd >= 0) {
                // The two-digit year turns at 92 here, not at 80: 92 gives 2092, 93 gives 1993.
                year = n == 10 ? std::atoi(text + 6) : yy > 92 ? 1900 + yy : 2000 + yy;
                month = mm;
                day = dd;
            }
        }
    } else if (!none) {
        const int yy = int8_t(csm[3]);
        month = csm[1];
        day = csm[2];
        year = yy > 92 ? 1900 + yy : 2000 + yy;
    }
    const uint8_t date[7] = {uint8_t(year >> 8), uint8_t(year), uint8_t(month), uint8_t(day), 0, 0, 0};
    o.set_raw("vrnSiQuickTestRomDate", date, sizeof date);
    o.record("vrnSiQuickTestRomDate").cur_len = sizeof date;
    // Has to follow the write above, since it takes the year from the item.
    flash_rom_support();
    return 0;
}

int flash_rom_support() {
    const kit_object<sinfo_k> o = sinfo_obj();
    if (!o) return 0;
    uint8_t rec[8];
    uint32_t len = sizeof rec;
    if (quicktest_year(o) == 0) o.set("vrnSiFlashRomSupport", FLASH_NO_DATE);
    else if (rom_sit_find(SIT_SYSTEM, 0, rec, &len) == 0 && (rec[0] & 0x04)) o.set("vrnSiFlashRomSupport", FLASH_YES);
    return 0;
}

int form_factor_setup() {
    const kit_object<sinfo_k> o = sinfo_obj();
    if (!o) return 0;
    uint8_t cim[4] = {};
    uint32_t len = sizeof cim;
    int value = 1;
    uint8_t rec[8];
    uint32_t rlen = sizeof rec;
    // Bit 0 of XVHCIM overrides the ROM record. The record's byte 2 is used only if it was
    // delivered; code 4 gives 4, while a code past the table gives 1.
    if (ev_read("XVHCIM", cim, &len) == 0 && len > 0 && (cim[0] & 1)) value = FORM_BLADE;
    else if (rom_sit_find(SIT_SYSTEM, 0, rec, &rlen) == 0 && rlen > 2)
        value = rec[2] < std::size(form_factor_of_code) ? form_factor_of_code[rec[2]] : 1;
    o.set("vrnSiFormFactor", value);
    return 0;
}

int security_capabilities(int8_t id) {
    const int b = uint8_t(id);
    // Done before any return, so the form factor is set whichever source supplies the mask.
    form_factor_setup();
    uint8_t rec[4];
    uint32_t len = sizeof rec;
    // The ROM's own mask, low byte first, goes before the table. The cast keeps a high top byte
    // from overflowing a signed shift.
    if (rom_sit_find(SIT_SECURITY, 0, rec, &len) == 0) return int(rec[0] | rec[1] << 8 | rec[2] << 16 | uint32_t(rec[3]) << 24);
    const pair16 *p = lookup(std::begin(capability_table), std::end(capability_table), b);
    const bool old_rom_id = b == OLD_ROM_IDS[0] || b == OLD_ROM_IDS[1];
    if (!p && !old_rom_id) return ALL_CAPS;
    int mask = p ? p->value : ALL_CAPS;
    char text[ROM_DATE_TEXT];
    if (rom_date_text(text) != 0) return -1;
    // Id 0x53 starts with 0x0F; a ROM from before 15 May 1990 leaves it 0x03.
    if (rom_date_at_least(text, 5, 15, 90) < 0) mask &= ~OLD_CAPS;
    if (old_rom_id && rom_date_at_least(text, 8, 3, 92) < 0) mask = 1;
    return mask;
}

int port_chip_kind(uint16_t product) {
    if (const pair16 *p = lookup(std::begin(chip_table), std::end(chip_table), product)) return p->value;
    uint8_t v;
    // A product outside the table, such as the 0 passed without EISA, is probed. 0xFF and 0xBC
    // count as no chip.
    if (port_read(0xC94, &v) != 0 || v == 0xFF || v == 0xBC) return 0;
    const uint8_t w = uint8_t((v & 0xF0) | 4);
    if (port_write(0xC94, &w) != 0 || port_read(0xC94, &v) != 0) return -1;
    // The low nibble 4 was written to see whether it stays: 0x50 becomes 0x54, and reading 4 back
    // means kind 4, anything else kind 3.
    return (v & 0x0F) == 4 ? 4 : 3;
}

// The control items are written only at the end, so a failed CMOS read leaves them as they were.
int inventory_security() {
    const kit_object<sinfo_k> o = sinfo_obj();
    if (!o) return -1;
    uint8_t id;
    if (read_machine_id(&id) != 0) return -1;
    const int caps = security_capabilities(int8_t(id));
    const int kind = port_chip_kind(eisa_ok() == EISA_OK ? uint16_t(o.get("vrnSiSystemId")) : 0);
    uint8_t s;
    if (cmos_read(CMOS_SECURITY, &s) != 0) return -1;
    int32_t raw[CONTROLS];
    for (int i = 0; i < CONTROLS; ++i) raw[i] = o.get(controls[i]);
    // Mask bits and CMOS bits differ: mask 0x08 admits CMOS bit 0x04, and mask 0x04 admits bit
    // 0x08. Mask 0x0B with CMOS 0x05 sets power-on 1, net server 0 and quick lock 1, and leaves
    // diskette boot alone.
    if (caps & 0x01) set_caps_item(raw, POWER_ON, s & 0x01);
    if (caps & 0x02) set_caps_item(raw, NET_SERVER, s & 0x02);
    if (caps & 0x08) set_caps_item(raw, QUICK_LOCK, s & 0x04);
    if (caps & 0x04) set_caps_item(raw, DISKETTE_BOOT, s & 0x08);
    uint8_t blank;
    if ((caps & 0x10) && cmos_read(CMOS_QUICKBLANK, &blank) == 0) set_caps_item(raw, QUICK_BLANK, blank & 0x20);
    // probe_ports writes only what it can determine; the rest must read as 0.
    for (int c : {SERIAL_A, SERIAL_B, PARALLEL, FLOPPY, FIXED_DISK}) raw[c] = 0;
    probe_ports(kind, raw);
    for (int i = 0; i < CONTROLS; ++i) o.set(controls[i], raw[i] == 0 ? DISABLED_ITEM : ENABLED_ITEM);
    return 0;
}

int inventory_board_ids() {
    const kit_object<sinfo_k> o = sinfo_obj();
    if (!o) return 0;
    uint8_t id[5];
    if (eisa_board(id)) {
        o.set_text("vrnSiServerSystemId", eisa_id_text(id).substr(0, 8).c_str());
    }
    // Tests the item, not the board, so an id stored earlier also keeps the option ROM from being
    // searched.
    if (static_cast<const char *>(item_value(&o.record("vrnSiServerSystemId")))[0] != '\0') return 0;
    int found = 0;
    uint16_t rom_id = 0;
    option_rom_id(&found, &rom_id);
    if (found) {
        char text[16];
        // The two bytes are swapped for the text: 0x3412 gives VRN1234.
        std::snprintf(text, sizeof text, "VRN%04x", unsigned(uint16_t(rom_id >> 8 | rom_id << 8)));
        o.set_text("vrnSiServerSystemId", text);
    }
    return 0;
}

std::string revision_date_text(unsigned month, unsigned day, unsigned year) {
    char text[16];
    // The remainders keep each part to two digits: 7, 4, 1998 gives 07/04/98.
    std::snprintf(text, sizeof text, "%02u/%02u/%02u", month % 100u, day % 100u, year % 100u);
    return text;
}

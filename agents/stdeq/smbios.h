// The firmware's SMBIOS structure table: found once at start (the entry
// point in the BIOS area, else where Linux exposes the table), copied and
// queried by the inventory; the conversions of its processor, cache and
// memory device structures into the agent's records; the option-ROM
// identifier scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Where Linux exposes the entry point and the table.
constexpr const char *SMBIOS_SYSFS_ENTRY = "/sys/firmware/dmi/tables/smbios_entry_point";
constexpr const char *SMBIOS_SYSFS_TABLE = "/sys/firmware/dmi/tables/DMI";

// One structure of the table copy. Fields beyond the formatted length read
// as 0, so a short structure never exposes its neighbour's bytes.
struct smbios_struct {
    const uint8_t *at = nullptr;  // null: no structure (an empty cursor)
    size_t room = 0;              // bytes from `at` to the table's end

    uint8_t type() const { return at ? at[0] : 0; }
    uint8_t length() const { return at ? at[1] : 0; }
    uint16_t handle() const { return word(2); }
    uint8_t byte(size_t off) const { return at && off < length() ? at[off] : 0; }
    uint16_t word(size_t off) const { return uint16_t(byte(off) | byte(off + 1) << 8); }
};

constexpr size_t SMBIOS_CPU_MAX = 48, SMBIOS_FPU_MAX = 16, SMBIOS_CACHE_MAX = 24;

struct smbios_cpu_record {
    uint32_t unit, slot;
    std::string name;
    uint32_t speed, stepping, status, designer, ext_clock, socket, thresh_passed;
    uint32_t position;  // bit of the socket in the failed and disabled masks
};
struct smbios_fpu_record {
    uint32_t unit, chip, slot;
    std::string name;
    uint32_t speed, type;
};
struct smbios_cache_rec {
    uint32_t unit;
    uint8_t level;
    uint32_t size_kb, speed_ns, status;
    uint8_t write_policy;
};
struct memodule_record {
    int32_t board, module, size_kb, type, speed_ns, technology;
};

// Finds and copies the table: 1 when a copy was made, else 0. A bad entry
// point checksum is logged and skipped; a table whose structures do not
// fit it is refused with a message.
int smbios_scan();
void smbios_release();
int smbios_present();
// The n-th (0 first) structure of `type` in table order: 1, or 0.
int smbios_find(uint8_t type, uint16_t n, smbios_struct *out);
int smbios_find_handle(uint16_t handle, smbios_struct *out);
// Moves the cursor to the next structure (an empty cursor: the first): 1,
// or 0 at the table's end.
int smbios_next(smbios_struct *cursor);
// String `n` of the structure's string set; null for 0 or a number past
// the set.
const char *smbios_string(const smbios_struct &s, uint8_t n);
// The same as a text: empty where there is none.
std::string smbios_text(const smbios_struct &s, uint8_t n);

// The number after the token `keyword` in `text`: 1 and *out, or 0.
int keyword_number(const char *text, const char *keyword, uint32_t *out);
const char *processor_family_name(uint8_t code);
void smbios_cache_record(const smbios_struct &s, smbios_cache_rec *rec, uint32_t unit);

// Fills the processor, coprocessor and cache records from the type-4
// structures, last first: 1, or 0 without a table or a type-4 structure.
int smbios_processors();
const std::vector<smbios_cpu_record> &smbios_cpu_records();
const std::vector<smbios_fpu_record> &smbios_fpu_records();
const std::vector<smbios_cache_rec> &smbios_cache_records();
// One memodule object per memory device of the system memory arrays: 1,
// or 0 without a table or a type-16 structure.
int smbios_memory();
// Copies the first chassis structure's serial number and asset tag into
// sinfo's texts (cleared first in every case): 1, or 0 when there is none.
int smbios_chassis_ids();
// The first PCI slot (type 9, slot type 6 or 0x0E) of that slot id.
int smbios_pci_slot(uint8_t slot_id, smbios_struct *out);
// The first maker-specific structure (type 192) of that sub-type.
int smbios_oem_record(uint8_t sub_type, smbios_struct *out);
// The maker's option-ROM identifier after "$" 0x5A 0x4E: in the option ROM
// area, else in the BIOS area. *found 0 or 1.
void option_rom_id(int *found, uint16_t *id);
// The first place where `pattern` lies wholly inside `buf`, or -1.
long byte_pattern_search(const uint8_t *buf, size_t size, const uint8_t *pattern, size_t len);

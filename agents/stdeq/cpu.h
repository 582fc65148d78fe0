// Processor, coprocessor and cache objects (cpu.<unit>, fpu.<unit>.<chip>,
// cache.<unit>.<level>) from the SMBIOS records, the ROM table's processor
// records and the EISA type texts, and their entries in the shared
// segment's processor table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/obj.h"
#include "common/objkit.h"

using cpu_k = kit_kind<"stdeq", "cpu">;
using fpu_k = kit_kind<"stdeq", "fpu">;
using cache_k = kit_kind<"stdeq", "cache">;
// A cpu object's data: its values, then the byte that holds the
// processor's bit in the firmware's failed and disabled masks.
constexpr unsigned CPU_DATA_SIZE = 293, CPU_POSITION_AT = 292;
static_assert(cpu_k::packed_size == CPU_POSITION_AT);
enum cpu_status_value { CPU_UNKNOWN = 1, CPU_OK = 2, CPU_DEGRADED = 3, CPU_FAILED = 4, CPU_DISABLED = 5 };
enum thresh_value { THRESH_UNSUPPORTED = 1, THRESH_NOT_PASSED = 2, THRESH_PASSED = 3 };
constexpr size_t ROM_CPU_RECORD = 13, ROM_CPU_RECORDS_MAX = 104;

// The ROM's processor count from the named "CPU" query, asked once: 1 and
// *count when it answered, else 0 and *count 0.
int cpu_rom_count(int *count);

// A processor from an EISA type text ("CPU,<name>,....<speed>,.....<step>").
// With `create` the object is made (null when the ROM gave no count or the
// processor exists); without it cpu.<unit> is looked up. Either way the
// processor is entered in the segment and its file written.
mib_obj *cpu_object(int create, const char *text, int slot, int unit);
// A coprocessor from an "NPX" type text whose second token is "80387". 0 or -1.
int fpu_object_from_text(int create, const char *text, mib_obj *cpu, int slot, int chip);
// The ROM table's processor records (13 bytes each; `length` bytes): one
// processor per record with a nonzero speed, with its coprocessor and
// caches. 0.
int cpu_table_scan(const uint8_t *records, size_t length);

// The SMBIOS processors' status from the firmware's masks, and their cpu,
// fpu and cache objects written and entered in the segment. 0.
int cpu_status_from_evs();

// Enters the processor in the segment's table, or updates the status of
// its entry (same unit, slot and socket). Nothing without a segment; a
// processor past the table's 16 entries is left out. 0.
int cpu_shm_register(mib_obj *cpu);

// cache.<unit>.<level>: with `create` made with size 0, speed 0, status 2
// and policy 0; without it found, its write policy set to 1 and written.
mib_obj *cache_object(int create, int unit, int level);

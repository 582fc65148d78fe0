// The misc object of the standard equipment group: MIB revision, overall
// condition, the settable poll frequency, the ROM version texts, memory
// sizes, video and keyboard texts and the ISA CMOS image; and the
// inventory steps that fill its texts.
#pragma once

#include <cstdint>

#include "common/obj.h"

// stdeq_misc_init (stdeq.h): the first call creates misc; every call puts
// the poll period into its poll frequency item and writes it.
// misc for `path` in obj_list, not written; null when it cannot be made.
mib_obj *misc_object_create(const char *path);

// The set callback of the poll frequency: 0 accepted, -1 refused.
int misc_set_action(int phase, mib_obj *obj, mib_item *item, const void *value, int len);

// Setters: each writes misc after the change. -1 without misc, for a text
// longer than 255 characters, or a condition outside 1..4; the condition
// is written only when it changes.
int misc_set_condition(int8_t condition);
int misc_set_rom_versions(const char *version, const char *redundant, const char *bios_data);
int misc_set_video(const char *text);
int misc_set_keyboard(const char *text);
int misc_set_cmos(const uint8_t bytes[64]);

// The inventory steps of misc's texts.
int inventory_rom();       // -1 when no ROM date or ROM bytes can be read
int inventory_keyboard();  // -1 when the BIOS byte cannot be read
int inventory_isa_cmos();  // 0

// Physical drives of the controller being visited: their positions, the
// present map and the member, failed and spare maps from its configuration,
// and the per-drive replies kept for the drive families.
#pragma once

#include <cstdint>

// 1 when the controller addresses its drives by bus and target.
int extended_addressing();
// 1 when drive position p holds a drive.
int drive_present(unsigned p);
// 1 unless the controller addresses by bus and no bus's member map word
// is set.
int has_phys_drives();
// Bit of position p in a map of 16-bit words, one word per bus (7
// positions a word without bus addressing).
int drive_in_map(unsigned p, const uint16_t *map);
// The same, but one flat word without bus addressing: the form of the
// member and failed maps the logical drives build.
int drive_in_word_map(unsigned p, const uint16_t *map);
// Sets position p in a map of that form.
void set_drive_in_word_map(unsigned p, uint16_t *map);
// The bus index of position p.
unsigned drive_bus_index(unsigned p);
// The drive byte of per-drive commands for position p.
uint8_t drive_byte(unsigned p);

// Merges logical drive j's members, spares and failed drives (its last
// configuration and status replies) into the visit's maps, for the bus of
// present position p; and its spare word into the slot's spare maps.
void merge_log_drive_members(unsigned j, unsigned p);
void merge_log_drive_spares(unsigned j, unsigned p);

// The drive buffers of the visit's slot: forgotten at the slot's first
// visit, then made for each present position; the per-drive replies of a
// controller that is not a standby.
void reset_drive_buffers();
void alloc_drive_buffers();
void fetch_phys_drive_data();
// The monitor mode of the slot's drive records (performance-capable
// controllers from each drive's identify reply, others 1).
void set_monitor_modes();

void mark_drive_seen(int slot, unsigned p);
int drive_seen(int slot, unsigned p);

// The ROM System Information Table in the BIOS segment: records of
// {type, length, data} after the "!SIT" signature, found through the word
// at physical 0xF8026.
#pragma once

#include <cstdint>

// Copies the data of the n-th (0 first) record of `type` into `buf`, at
// most *length bytes, the rest of *length zeroed; *length becomes the
// record's full length. 0 when found, -1 when not (or the table is absent).
int rom_sit_find(uint8_t type, int n, void *buf, uint32_t *length);

// A record kept by rom_tables_load: its data bytes, and how many of them
// the table holds (0 when the record is missing; never more than kept).
struct rom_record {
    uint8_t data[144];
    uint32_t length;
};
// Keeps records 6 (21 bytes), 7 (11), 5 (4) and 8 (144) on its first call.
void rom_tables_load();
// True once a read found the table's signature.
bool rom_table_present();
// The kept record of `type` (6, 7, 5 or 8); an empty one for any other.
const rom_record &rom_table_record(uint8_t type);

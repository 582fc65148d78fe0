// The ROM System Information Table in the BIOS segment: records of
// {type, length, data} after the "!SIT" signature, found through the word
// at physical 0xF8026.
#pragma once

#include <cstdint>

// Copies the data of the n-th (0 first) record of `type` into `buf`, at
// most *length bytes, the rest of *length zeroed; *length becomes the
// record's full length. 0 when found, -1 when not (or the table is absent).
int rom_sit_find(uint8_t type, int n, void *buf, uint32_t *length);

// The text form of a compressed EISA identifier.
#pragma once

#include <cstdint>

constexpr int EISA_ID_TEXT = 7;

// Three letters from the 15-bit maker code of bytes 0-1 (1 = "A"), then
// bytes 2 and 3 as four upper-case hex digits; `out` gets seven
// characters and a terminating 0.
void eisa_id_text(const uint8_t id[4], char out[EISA_ID_TEXT + 1]);

/*
 * Unpacks a compressed four-byte EISA identifier into printable text.
 */
#include "agents/stdeq/eisaid.h"

#include <cstdio>

void eisa_id_text(const uint8_t id[4], char out[EISA_ID_TEXT + 1]) {
    // Byte 0 is the high byte: 04 43 holds the codes 1, 2 and 3, "ABC".
    const unsigned code = unsigned(id[0]) << 8 | id[1];
    std::snprintf(out, EISA_ID_TEXT + 1, "%c%c%c%02X%02X", char('@' + ((code >> 10) & 0x1F)),
                  char('@' + ((code >> 5) & 0x1F)), char('@' + (code & 0x1F)), id[2], id[3]);
}

#include "agents/stdeq/eisa_texts.h"

#include <cstdlib>

#include "agents/stdeq/eisaid.h"
#include "agents/stdeq/romcalls.h"

namespace {
constexpr int SLOTS = 16;
}  // namespace

std::string eisa_slot_board_id(int slot) {
    uint8_t rec[EISA_SLOT_RECORD];
    if (eisa_ok() != EISA_OK || slot < 0 || slot >= SLOTS || read_slot_record(uint8_t(slot), rec) != 0) return {};
    char text[EISA_ID_TEXT + 1];
    eisa_id_text(rec + 8, text);
    return text;
}

unsigned eisa_slot_product(int slot) {
    const std::string id = eisa_slot_board_id(slot);
    return id.size() > 3 ? unsigned(std::strtoul(id.c_str() + 3, nullptr, 16)) : 0;
}

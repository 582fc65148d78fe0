// EISA configuration: slot information (D880h, CL = slot) and function
// configuration (D881h, CL = slot, CH = function, the 320-byte block into
// SI's buffer). Scenario: "firmware"."eisa_slots", each with "slot", the
// returned "al", "bx", "cx", "dh", "dl", the 4-byte compressed "id" and the
// "functions" blocks.
#include <cstring>

#include "platform/sim/sim.h"

namespace vlxsim {
namespace {

enum { AX = 0, BX = 1, CX = 2, DX = 3, DI = 4, SI = 5 };
constexpr size_t FUNCTION_BLOCK = 320;

json find_slot(uint8_t slot) {
    const json slots = field(section("firmware"), "eisa_slots");
    if (slots.is_array())
        for (const auto &s : slots)
            if (num(field(s, "slot"), 0xFFFF) == slot) return s;
    return json();
}

}  // namespace

void rom_eisa_slot(RomCall &c) {
    const json s = find_slot(c.byte(CX, 0));
    if (s.is_null()) return c.failed(ROM_ST_EMPTY_SLOT);
    std::vector<uint8_t> id = bytes(field(s, "id"));
    id.resize(4, 0);
    c.set_byte(AX, 0, uint8_t(num(field(s, "al"))));
    c.set_word(BX, uint16_t(num(field(s, "bx"))));
    c.set_word(CX, uint16_t(num(field(s, "cx"))));
    c.set_word(DX, uint16_t(num(field(s, "dh")) << 8 | (num(field(s, "dl")) & 0xFF)));
    c.set_word(SI, uint16_t(id[0] | id[1] << 8));
    c.set_word(DI, uint16_t(id[2] | id[3] << 8));
    c.ok();
}

void rom_eisa_function(RomCall &c) {
    const json s = find_slot(c.byte(CX, 0));
    if (s.is_null()) return c.failed(ROM_ST_EMPTY_SLOT);
    const json fns = field(s, "functions");
    const uint8_t f = c.byte(CX, 1);
    if (!fns.is_array() || f >= fns.size()) return c.failed(ROM_ST_NO_FUNCTION);
    std::vector<uint8_t> block = bytes(fns[f]);
    block.resize(FUNCTION_BLOCK, 0);
    // The driver copies only a flagged buffer back to the caller.
    if (c.buf[SI]) std::memcpy(c.buf[SI], block.data(), c.len[SI] < FUNCTION_BLOCK ? c.len[SI] : FUNCTION_BLOCK);
    c.ok();
}

}  // namespace vlxsim

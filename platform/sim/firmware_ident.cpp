// Identification calls: the system serial number (D8A0h: SI's buffer gets
// a length byte and the characters), the ISA system id (E800h: BX, CX) and
// the IRC state (AH 20h, registers only: BX and CL). Scenario keys under
// "firmware": "serial_number", "isa_system_id" {"bx","cx"}, "irc" {"bx","cl"}.
// A key that is absent makes the call unsupported.
#include <cstring>

#include "platform/sim/sim.h"

namespace vlxsim {
namespace {
enum { BX = 1, CX = 2, SI = 5 };
}

void rom_serial_number(sim_rom_call &c) {
    const json sn = field(section("firmware"), "serial_number");
    if (sn.is_null()) return c.failed(ROM_ST_UNSUPPORTED);
    if (!c.buf[SI] || c.len[SI] == 0) return c.failed(ROM_ST_BAD_ARGUMENT);
    std::vector<uint8_t> text = bytes(sn);
    size_t n = text.size();
    if (n > c.len[SI] - 1) n = c.len[SI] - 1;
    if (n > 127) n = 127;
    c.buf[SI][0] = uint8_t(n);
    if (n) std::memcpy(c.buf[SI] + 1, text.data(), n);
    c.ok();
}

void rom_isa_system_id(sim_rom_call &c) {
    const json id = field(section("firmware"), "isa_system_id");
    if (!id.is_object()) return c.failed(ROM_ST_UNSUPPORTED);
    c.set_word(BX, uint16_t(num(field(id, "bx"))));
    c.set_word(CX, uint16_t(num(field(id, "cx"))));
    c.ok();
}

void rom_irc(sim_rom_call &c) {
    const json irc = field(section("firmware"), "irc");
    if (!irc.is_object()) return c.failed(ROM_ST_UNSUPPORTED);
    c.reg[BX] = uint32_t(num(field(irc, "bx")));
    c.set_byte(CX, 0, uint8_t(num(field(irc, "cl"))));
    c.ok();
}

}  // namespace vlxsim

// Firmware environment variables: read (D8A4h) and write (D8A5h) by name.
// The name is the NUL-terminated text in SI's buffer, the value DI's
// buffer, CX the value's length. Written values land in the state file and
// the journal; a value never written comes from the scenario's
// "firmware"."evs".
#include <algorithm>
#include <cstring>

#include "platform/sim/sim.h"

namespace vlxsim {
namespace {

enum { DI = 4, SI = 5, CX = 2 };

// The EV name of the call, or false when SI holds no NUL-terminated name.
bool ev_name(const sim_rom_call &c, std::string *name) {
    if (!c.buf[SI] || c.len[SI] == 0) return false;
    const char *p = reinterpret_cast<const char *>(c.buf[SI]);
    size_t n = strnlen(p, c.len[SI]);
    if (n == c.len[SI] || n == 0) return false;
    name->assign(p, n);
    return true;
}

bool ev_value(const std::string &name, std::vector<uint8_t> *value) {
    const json written = field(field(state_read(), "evs"), name.c_str());
    if (written.is_string()) {
        *value = from_hex(written.get<std::string>());
        return true;
    }
    const json given = field(field(section("firmware"), "evs"), name.c_str());
    if (given.is_null()) return false;
    *value = bytes(given);
    return true;
}

}  // namespace

void rom_ev_read(sim_rom_call &c) {
    std::string name;
    if (!ev_name(c, &name) || !c.buf[DI]) return c.failed(ROM_ST_BAD_ARGUMENT);
    std::vector<uint8_t> value;
    if (!ev_value(name, &value)) {
        c.set_word(CX, 0);
        return c.failed(ROM_ST_NO_EV);
    }
    // What fits in the caller's buffer is copied; CX tells the whole length.
    size_t room = uint16_t(c.reg[CX]);
    if (room > c.len[DI]) room = c.len[DI];
    std::copy_n(value.begin(), value.size() < room ? value.size() : room, c.buf[DI]);
    c.set_word(CX, uint16_t(value.size()));
    c.ok();
}

void rom_ev_write(sim_rom_call &c) {
    std::string name;
    const uint16_t length = uint16_t(c.reg[CX]);
    if (!ev_name(c, &name) || (length && (!c.buf[DI] || length > c.len[DI]))) return c.failed(ROM_ST_BAD_ARGUMENT);
    const std::string hex = to_hex(c.buf[DI], length);
    state_update([&](json &st) { st["evs"][name] = hex; });
    journal({{"kind", "ev_write"}, {"name", name}, {"value", hex}});
    c.ok();
}

}  // namespace vlxsim

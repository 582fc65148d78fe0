// I/O ports: the CMOS behind its index port 0x70 and data port 0x71
// (scenario "cmos": the bytes, or {"<index>": value}), and other ports
// from "ports" {"<port>": value}; ports with a register model are
// port_models.cpp's. A write is journalled (the CMOS index
// select excepted) and is read back until the scenario changes.
#include <map>

#include "platform/sim/sim.h"

namespace vlxsim {
namespace {

constexpr uint16_t CMOS_INDEX = 0x70, CMOS_DATA = 0x71;

uint8_t cmos_index = 0;
std::map<uint16_t, uint8_t> written;
std::map<uint8_t, uint8_t> cmos_written;
unsigned long seen = 0;

void forget_stale_writes() {
    if (generation() == seen) return;
    seen = generation();
    written.clear();
    cmos_written.clear();
}

uint8_t cmos_byte(uint8_t index) {
    auto w = cmos_written.find(index);
    if (w != cmos_written.end()) return w->second;
    const json cmos = section("cmos");
    if (cmos.is_object() && !cmos.contains("hex")) {
        for (auto it = cmos.begin(); it != cmos.end(); ++it)
            if (num(json(it.key()), ~0ull) == index) return uint8_t(num(it.value()));
        return 0;
    }
    std::vector<uint8_t> b = bytes(cmos);
    return index < b.size() ? b[index] : 0;
}

}  // namespace

uint8_t port_in(uint16_t port) {
    forget_stale_writes();
    uint8_t modelled;
    if (port_model_in(port, &modelled)) return modelled;
    if (port == CMOS_DATA) return cmos_byte(cmos_index & 0x7F);
    if (port == CMOS_INDEX) return cmos_index;
    auto w = written.find(port);
    if (w != written.end()) return w->second;
    const json ports = section("ports");
    if (ports.is_object())
        for (auto it = ports.begin(); it != ports.end(); ++it)
            if (num(json(it.key()), ~0ull) == port) return uint8_t(num(it.value()));
    return 0xFF;  // nothing answers
}

void port_out(uint16_t port, uint8_t value) {
    forget_stale_writes();
    if (port == CMOS_INDEX) {
        cmos_index = value;
        return;
    }
    if (port == CMOS_DATA) cmos_written[cmos_index & 0x7F] = value;
    else if (!port_model_out(port, value)) written[port] = value;
    journal({{"kind", "port_write"}, {"port", port}, {"value", value}});
}

}  // namespace vlxsim

// I/O ports with a register model behind them, consulted before the plain
// port values of ports.cpp. Scenario section "port_models":
// - "slot_scan_chain": {"bytes": [...]}: a write to 0xC64 with bit 0 set
//   starts the chain; each read of 0xC63 then gives the next byte (0xFF
//   after the last). 0xC64 reads back what was written last.
// - "index_ports": [{"index", "data", "registers": {"<reg>": value},
//   "device_register", "devices": {"<device>": {"<reg>": value}}}]: an
//   index/data pair. A write to the index port selects a register; a read
//   of the data port gives it. With "device_register", writing that
//   register's number and then a device number through the data port
//   selects the device whose registers answer. Data writes to other
//   registers are kept and read back.
#include <map>
#include <utility>

#include "platform/sim/sim.h"

namespace vlxsim {
namespace {

constexpr uint16_t CHAIN_DATA = 0xC63, CHAIN_CONTROL = 0xC64;

struct index_pair {
    uint8_t selected = 0;
    long device = -1;
    std::map<std::pair<long, uint8_t>, uint8_t> written;
};

struct model_state {
    unsigned long seen = 0;
    bool chain_started = false;
    size_t chain_at = 0;
    uint8_t chain_control = 0;
    std::map<uint16_t, index_pair> pairs;   // by index port
};
model_state ms;

json models() {
    if (generation() != ms.seen) {
        ms = model_state{};
        ms.seen = generation();
    }
    return section("port_models");
}

json lookup(const json &map, long key) {
    if (!map.is_object()) return json();
    for (auto it = map.begin(); it != map.end(); ++it)
        if (long(num(json(it.key()), ~0ull)) == key) return it.value();
    return json();
}

// The index/data pair that `port` belongs to.
struct pair_hit {
    json def;
    index_pair *state = nullptr;
    bool is_data = false;
};
bool find_pair(const json &m, uint16_t port, pair_hit *hit) {
    const json pairs = field(m, "index_ports");
    if (!pairs.is_array()) return false;
    for (const auto &p : pairs) {
        const uint16_t i = uint16_t(num(field(p, "index"))), d = uint16_t(num(field(p, "data")));
        if (port == i || port == d) {
            *hit = {p, &ms.pairs[i], port == d};
            return true;
        }
    }
    return false;
}

}  // namespace

bool port_model_in(uint16_t port, uint8_t *value) {
    const json m = models();
    if (m.is_null()) return false;
    const json chain = field(m, "slot_scan_chain");
    if (chain.is_object() && (port == CHAIN_DATA || port == CHAIN_CONTROL)) {
        if (port == CHAIN_CONTROL) {
            *value = ms.chain_control;
            return true;
        }
        const std::vector<uint8_t> b = bytes(field(chain, "bytes"));
        *value = ms.chain_started && ms.chain_at < b.size() ? b[ms.chain_at++] : 0xFF;
        return true;
    }
    pair_hit h;
    if (!find_pair(m, port, &h)) return false;
    index_pair &st = *h.state;
    const json &p = h.def;
    if (!h.is_data) {
        *value = st.selected;
        return true;
    }
    auto w = st.written.find({st.device, st.selected});
    if (w != st.written.end()) {
        *value = w->second;
        return true;
    }
    const json regs = field(p, "device_register").is_null() ? field(p, "registers")
                                                            : lookup(field(p, "devices"), st.device);
    const json v = lookup(regs, st.selected);
    *value = v.is_null() ? 0xFF : uint8_t(num(v));
    return true;
}

bool port_model_out(uint16_t port, uint8_t value) {
    const json m = models();
    if (m.is_null()) return false;
    if (field(m, "slot_scan_chain").is_object() && (port == CHAIN_DATA || port == CHAIN_CONTROL)) {
        if (port == CHAIN_CONTROL) {
            ms.chain_control = value;
            if (value & 1) {
                ms.chain_started = true;
                ms.chain_at = 0;
            }
        }
        return true;
    }
    pair_hit h;
    if (!find_pair(m, port, &h)) return false;
    index_pair &st = *h.state;
    if (!h.is_data) {
        st.selected = value;
        return true;
    }
    const json dev_reg = field(h.def, "device_register");
    if (!dev_reg.is_null() && st.selected == uint8_t(num(dev_reg))) st.device = value;
    else st.written[{st.device, st.selected}] = value;
    return true;
}

}  // namespace vlxsim

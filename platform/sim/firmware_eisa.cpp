// EISA configuration: slot information (D880h, CL = slot) and function
// configuration (D881h, CL = slot, CH = function, the 320-byte block into
// SI's buffer). Scenario: "firmware"."eisa_slots", each with "slot", the
// returned "al", "bx", "cx", "dh", "dl", the 4-byte compressed "id", an
// optional "status" (the AH returned instead of success: 0x83 empty, 0xEE
// not present, anything else a failure) and the "functions". A function is
// either the block's bytes ({"hex": ...}) or an object that builds it:
// "info" (the information byte; by default from the keys present), "rev"
// [major, minor], "selections" (up to 26 bytes), "type" (up to 80
// characters), "free" (the free-form bytes, the length byte put in front),
// and the resource lists "memory" (7-byte entries), "irq", "dma" (2-byte),
// "ports" (3-byte) and "init" (variable): each a list of entries whose
// "another entry follows" bit is set for all but the last, or {"hex": ...}
// for the list's area as it stands. A function may carry "status" too:
// the AH of its read instead of success. Failures per request: "faults"
// with "function" 0xD880 or 0xD881.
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

struct list_area {
    const char *key;
    size_t at, end;
    uint8_t info_bit;
};
constexpr list_area areas[] = {
    {"memory", 0x73, 0xB2, 0x02}, {"irq", 0xB2, 0xC0, 0x04},   {"dma", 0xC0, 0xC8, 0x08},
    {"ports", 0xC8, 0x104, 0x10}, {"init", 0x104, 0x140, 0x20},
};

void put(std::vector<uint8_t> &block, size_t at, size_t end, const std::vector<uint8_t> &b) {
    for (size_t i = 0; i < b.size() && at + i < end; ++i) block[at + i] = b[i];
}

std::vector<uint8_t> build_block(const json &fn) {
    std::vector<uint8_t> block(FUNCTION_BLOCK, 0);
    uint8_t info = 0;
    const json rev = field(fn, "rev");
    if (rev.is_array() && rev.size() == 2) {
        block[7] = uint8_t(num(rev[0]));
        block[6] = uint8_t(num(rev[1]));
    }
    put(block, 8, 0x22, bytes(field(fn, "selections")));
    if (fn.contains("type")) {
        put(block, 0x23, 0x73, bytes(fn["type"]));
        info |= 0x01;
    }
    if (fn.contains("free")) {
        const std::vector<uint8_t> data = bytes(fn["free"]);
        block[0x73] = uint8_t(data.size());
        put(block, 0x74, FUNCTION_BLOCK, data);
        info |= 0x40;
    }
    for (const list_area &a : areas) {
        const json list = field(fn, a.key);
        if (list.is_null()) continue;
        info |= a.info_bit;
        if (list.is_object()) {
            put(block, a.at, a.end, bytes(list));
            continue;
        }
        size_t at = a.at;
        for (size_t i = 0; list.is_array() && i < list.size(); ++i) {
            std::vector<uint8_t> e = bytes(list[i]);
            if (e.empty()) continue;
            e[0] = uint8_t(i + 1 < list.size() ? e[0] | 0x80 : e[0] & 0x7F);
            put(block, at, a.end, e);
            at += e.size();
        }
    }
    block[0x22] = fn.contains("info") ? uint8_t(num(fn["info"])) : info;
    return block;
}

}  // namespace

void rom_eisa_slot(sim_rom_call &c) {
    const json s = find_slot(c.byte(CX, 0));
    if (s.is_null()) return c.failed(ROM_ST_EMPTY_SLOT);
    if (s.contains("status")) return c.failed(uint8_t(num(s["status"])));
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

void rom_eisa_function(sim_rom_call &c) {
    const json s = find_slot(c.byte(CX, 0));
    if (s.is_null()) return c.failed(ROM_ST_EMPTY_SLOT);
    const json fns = field(s, "functions");
    const uint8_t f = c.byte(CX, 1);
    if (!fns.is_array() || f >= fns.size()) return c.failed(ROM_ST_NO_FUNCTION);
    const json &fn = fns[f];
    if (fn.is_object() && fn.contains("status")) return c.failed(uint8_t(num(fn["status"])));
    std::vector<uint8_t> block = fn.is_object() && !fn.contains("hex") ? build_block(fn) : bytes(fn);
    block.resize(FUNCTION_BLOCK, 0);
    // The driver copies only a flagged buffer back to the caller.
    if (c.buf[SI]) std::memcpy(c.buf[SI], block.data(), c.len[SI] < FUNCTION_BLOCK ? c.len[SI] : FUNCTION_BLOCK);
    c.ok();
}

}  // namespace vlxsim

// The ROM-call node: decodes the 63-byte register block slot by slot,
// finds the caller's buffers by their 32-bit addresses, runs the simulated
// firmware function and writes the registers back. The named query (0x4501)
// answers from "firmware"."rom_queries"."<name>": the reply's bytes, or
// {"length": n} for n zero bytes; a name not listed fails with EINVAL.
#include <cerrno>
#include <cstring>

#include "healthdrv.h"
#include "platform/lowmem.h"
#include "platform/records.h"
#include "platform/sim/sim.h"

namespace vlxsim {
namespace {

const char NODE[] = "/dev/vrnhealth/crom";

struct rom_entry {
    uint16_t key;          // AX for calls with buffers, AH for register-only calls
    sim_rom_function run;
};

const rom_entry with_buffers[] = {
    {0xD8A2, rom_error_log},
    {0xD8A4, rom_ev_read},
    {0xD8A5, rom_ev_write},
    {0xD880, rom_eisa_slot},
    {0xD881, rom_eisa_function},
    {0xD8A0, rom_serial_number},
    {0xE800, rom_isa_system_id},
};

const rom_entry registers_only[] = {
    {0x20, rom_irc},
};

json decoded(const sim_rom_call &c, unsigned long request) {
    json slots = json::array();
    for (int i = 0; i < ROM_SLOTS; ++i) {
        json s = {{"value", c.reg[i]}, {"flag", c.flag[i]}, {"length", c.len[i]}};
        if (c.buf[i] && c.len[i] <= 512) s["data"] = to_hex(c.buf[i], c.len[i]);
        slots.push_back(s);
    }
    return {{"request", request}, {"slots", slots}};
}

int call(unsigned long request, unsigned long arg) {
    auto *block = reinterpret_cast<uint8_t *>(arg);
    if (!block) return fail(EFAULT);
    const bool buffers = request == CROM_CALL;
    sim_rom_call c;
    for (int i = 0; i < ROM_SLOTS; ++i) {
        const uint8_t *s = block + ROM_SLOT_SIZE * i;
        c.reg[i] = le32(s);
        c.flag[i] = s[4];
        c.len[i] = le32(s + 5);
        if (buffers && c.flag[i] == 1) {
            c.buf[i] = static_cast<uint8_t *>(lowmem_resolve(c.reg[i], c.len[i]));
            if (!c.buf[i]) return fail(EFAULT);
        }
    }
    note_request(NODE, decoded(c, request));

    const uint16_t key = buffers ? c.ax() : c.byte(0, 1);
    sim_fault f;
    if (fault_hits(NODE, "rom", key, &f) && !f.carry) {
        errno = f.err;
        return f.result;
    }
    sim_rom_function run = nullptr;
    if (buffers) {
        for (const auto &e : with_buffers)
            if (e.key == key) run = e.run;
    } else {
        for (const auto &e : registers_only)
            if (e.key == key) run = e.run;
    }
    if (run) run(c);
    else c.failed(ROM_ST_UNSUPPORTED);
    if (f.carry) c.failed(f.ah);

    for (int i = 0; i < ROM_SLOTS; ++i) put_le32(block + ROM_SLOT_SIZE * i, c.reg[i]);
    return 0;
}

// The named ROM query: a 32-bit value, then the NUL-terminated name.
int named_query(unsigned long arg) {
    auto *rec = reinterpret_cast<uint8_t *>(arg);
    if (!rec) return fail(EFAULT);
    const uint32_t addr = le32(rec), size = le32(rec + 4);
    auto *buf = static_cast<uint8_t *>(lowmem_resolve(addr, size));
    if (!buf || size < 5) return fail(EFAULT);
    const std::string name(reinterpret_cast<char *>(buf) + 4, strnlen(reinterpret_cast<char *>(buf) + 4, size - 4));
    note_request(NODE, {{"request", CROM_NAMED_QUERY}, {"head", le32(buf)}, {"name", name}, {"length", size}});
    const json q = field(field(section("firmware"), "rom_queries"), name.c_str());
    if (q.is_null()) return fail(EINVAL);
    std::vector<uint8_t> reply = q.contains("length") ? std::vector<uint8_t>(num(q["length"]), 0) : bytes(q);
    if (reply.size() > size) return fail(ENOSPC);
    std::memcpy(buf, reply.data(), reply.size());
    put_le32(rec + 4, uint32_t(reply.size()));
    return 0;
}

}  // namespace

int crom_ioctl(sim_node &, unsigned long request, unsigned long arg) {
    switch (request) {
    case CROM_CALL:
    case CROM_CALL_REGS:
        return call(request, arg);
    case CROM_EISA_SUPPORTED: {
        auto *word = reinterpret_cast<uint32_t *>(arg);
        if (!word) return fail(EFAULT);
        note_request(NODE, {{"request", request}});
        *word = uint32_t(num(field(section("firmware"), "eisa_supported"), 0));
        return 0;
    }
    case CROM_NAMED_QUERY:
        return named_query(arg);
    default:
        return fail(ENOTTY);
    }
}

}  // namespace vlxsim

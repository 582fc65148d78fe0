// The firmware's memory error logs (D8A2h; BL 0 critical, 1 correctable).
// CX 0 asks for the size: CX the log's bytes, DH the entry size. Otherwise
// SI's buffer gets the log and DL the position of the newest entry.
// Scenario: "firmware"."critical_log" / "correctable_log" with
// "entry_size", "newest", "entries" (one byte string each) and "count"
// (entries in all; those not given are empty).
#include <algorithm>
#include <cstring>

#include "platform/sim/sim.h"

namespace vlxsim {

namespace {

// The log as the scenario gives it, without the driver's edits.
std::vector<uint8_t> scenario_log(int which, uint8_t *entry_size, uint8_t *newest, bool *present) {
    const json log = field(section("firmware"), which == 0 ? "critical_log" : "correctable_log");
    *present = log.is_object();
    *entry_size = uint8_t(num(field(log, "entry_size"), 8));
    *newest = uint8_t(num(field(log, "newest"), 0));
    std::vector<uint8_t> out;
    const json entries = field(log, "entries");
    if (entries.is_array())
        for (const auto &e : entries) {
            std::vector<uint8_t> b = bytes(e);
            b.resize(*entry_size, 0);
            out.insert(out.end(), b.begin(), b.end());
        }
    // The firmware tells a log's length in a 16-bit word: no log is longer,
    // whatever count the scenario gives.
    constexpr size_t LOG_MAX = 0xFFFF;
    const size_t count = std::min<uint64_t>(num(field(log, "count"), 0), LOG_MAX);
    if (out.size() < count * *entry_size) out.resize(std::min(count * *entry_size, LOG_MAX), 0);
    if (out.size() > LOG_MAX) out.resize(LOG_MAX);
    return out;
}

}  // namespace

std::vector<uint8_t> error_log(int which, uint8_t *entry_size, uint8_t *newest, bool *present) {
    std::vector<uint8_t> out = scenario_log(which, entry_size, newest, present);
    // Edits the health driver made: repaired critical entries have bit 7 of
    // their type byte set, cleared correctable entries a count of 0. An
    // edit holds while the firmware's entry is the one it was made on; an
    // entry logged anew at the position since is shown as it is.
    const json edits = field(state_read(), which == 0 ? "critical_repaired" : "correctable_cleared");
    if (edits.is_array() && *entry_size)
        for (const auto &edit : edits) {
            const json pos = edit.is_object() ? field(edit, "position") : edit;
            const size_t at = size_t(num(pos)) * *entry_size;
            if (at >= out.size()) continue;
            const json made_on = field(edit, "entry");
            if (edit.is_object() && (!made_on.is_string() || made_on.get<std::string>() != to_hex(&out[at], *entry_size)))
                continue;
            out[at] = which == 0 ? uint8_t(out[at] | 0x80) : 0;
        }
    return out;
}

std::string error_log_entry(int which, size_t position) {
    uint8_t entry_size, newest;
    bool present;
    const std::vector<uint8_t> log = scenario_log(which, &entry_size, &newest, &present);
    const size_t at = position * entry_size;
    return entry_size && at + entry_size <= log.size() ? to_hex(&log[at], entry_size) : std::string();
}

void rom_error_log(sim_rom_call &c) {
    enum { BX = 1, CX = 2, DX = 3, SI = 5 };
    const uint8_t which = c.byte(BX, 0);
    if (which > 1) return c.failed(ROM_ST_BAD_ARGUMENT);
    uint8_t entry_size, newest;
    bool present;
    std::vector<uint8_t> log = error_log(which, &entry_size, &newest, &present);
    if (!present) return c.failed(ROM_ST_UNSUPPORTED);
    const uint16_t want = uint16_t(c.reg[CX]);
    if (want == 0) {
        c.set_word(CX, uint16_t(log.size()));
        c.set_byte(DX, 1, entry_size);
        return c.ok();
    }
    if (!c.buf[SI]) return c.failed(ROM_ST_BAD_ARGUMENT);
    size_t n = log.size();
    if (n > want) n = want;
    if (n > c.len[SI]) n = c.len[SI];
    std::copy_n(log.begin(), n, c.buf[SI]);
    c.set_word(CX, uint16_t(n));
    c.set_byte(DX, 0, newest);
    c.ok();
}

}  // namespace vlxsim

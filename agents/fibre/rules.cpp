/*
 * Maps raw reply words and page bytes to small published codes through fixed tables and ordered
 * tests, with no I/O and no changing state of its own. A status is worked out first, a condition
 * from it, and the box roll-ups from the conditions, so callers must keep that order. In the
 * chains of tests the first match wins, which makes their order part of the rule. Two rules also
 * read what the record held before: the temperature rule its last status, the spare rule its
 * updated mark.
 */
#include "agents/fibre/rules.h"

#include <algorithm>
#include <bit>

namespace {

// Relies on the condition codes rising with severity. Other (1) ranks below ok (2), so one ok part
// outweighs an unknown one.
uint8_t worst(uint8_t a, uint8_t b) { return a > b ? a : b; }

// Little-endian. A word that does not lie wholly inside the reply reads as 0, so a short reply is
// never read past its end.
uint16_t le16_at(const std::vector<uint8_t> &r, size_t off) {
    return off + 1 < r.size() ? uint16_t(r[off] | r[off + 1] << 8) : 0;
}
uint32_t le32_at(const std::vector<uint8_t> &r, size_t off) {
    return le16_at(r, off) | uint32_t(le16_at(r, off + 2)) << 16;
}

// Where each counter lies in the selector-0 reply, and its width.
struct counter_at {
    fca_counter which;
    uint16_t off;
    uint8_t width;
};
constexpr counter_at counter_table[] = {
    {FCA_CN_REF_HOURS, 68, 32},          {FCA_CN_READS, 72, 32},
    {FCA_CN_HARD_READS, 76, 32},         {FCA_CN_HARD_READ_ERRS, 80, 32},
    {FCA_CN_RECV_READ_ERRS, 84, 32},     {FCA_CN_WRITES, 96, 32},
    {FCA_CN_HARD_WRITES, 100, 32},       {FCA_CN_HARD_WRITE_ERRS, 104, 32},
    {FCA_CN_RECV_WRITE_ERRS, 108, 32},   {FCA_CN_SEEKS, 112, 32},
    {FCA_CN_HARD_SEEKS, 116, 32},        {FCA_CN_SEEK_ERRS, 120, 32},
    {FCA_CN_HARD_SEEK_ERRS, 124, 32},    {FCA_CN_USED_REALLOCS, 146, 32},
    {FCA_CN_OTHER_TIMEOUTS, 152, 16},    {FCA_CN_BAD_RECV_READS, 158, 16},
    {FCA_CN_BAD_RECV_WRITES, 160, 16},   {FCA_CN_FORMAT_ERRS, 162, 16},
    {FCA_CN_NOT_READY_ERRS, 166, 32},    {FCA_CN_BUS_FAULTS, 178, 32},
    {FCA_CN_HOT_PLUGS, 182, 32},         {FCA_CN_MEDIA_ERRS, 198, 16},
    {FCA_CN_HARDWARE_ERRS, 200, 16},     {FCA_CN_ABORTED_CMDS, 202, 16},
    {FCA_CN_SPIN_UP_ERRS, 204, 16},      {FCA_CN_BAD_TARGET_ERRS, 206, 16},
};
// A counter added to the enum without a row here would leave its element of out[] unwritten; the
// build stops instead.
static_assert(std::size(counter_table) == FCA_CN_COUNT);

// The accelerator's error words 0..20 and their codes; any other is 1.
constexpr uint8_t error_codes[21] = {3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 1, 1, 1, 1, 1, 1, 8, 9, 10, 11, 17};

}  // namespace

// Percentages are whole numbers, and no batteries returns 6 before any division. Of 4 batteries, 1
// failed is 25, not above 25, and 3 charged is 75, so the result is 5. With 2 failed it is 4; with
// none failed and 2 charged it is 3.
uint8_t fca_battery_status(uint16_t batteries, uint16_t failed, uint16_t charged) {
    if (batteries == 0) return 6;
    const unsigned f = unsigned(std::popcount(failed)), g = unsigned(std::popcount(charged));
    if (f * 100 / batteries > 25) return 4;
    if (g * 100 / batteries <= 74) return 3;
    return f > 0 ? 5 : 2;
}

// The error word counts only when flag bit 0x2 or 0x4 is set; otherwise the code is 2 whatever the
// word holds. Word 20 gives 17, and word 21 lies beyond the table and gives 1.
uint8_t fca_accel_error_code(uint32_t flags, uint16_t error) {
    if (!(flags & 0x6)) return 2;
    return error < std::size(error_codes) ? error_codes[error] : 1;
}

// Battery status 6, no batteries, matches none of the tests, so with status 3 and no bad data the
// condition is still 2.
uint8_t fca_accel_condition(uint8_t battery, uint8_t status, uint8_t bad_data) {
    if (battery == 4 || status == 5) return 4;
    if (battery == 3 || battery == 5 || bad_data == 3 || status == 4) return 3;
    if (battery == 1 || status == 1 || status == 2) return 1;
    return 2;
}

void fca_accel_from_reply(const fca_accel_status &w, fca_accel &a, uint32_t *accel_map) {
    a.write_cache = w.write_cache;
    a.read_cache = w.read_cache;
    a.memory = w.memory;
    // This branch does not write *accel_map, so the caller must have cleared it for the map to
    // read 0.
    if (w.not_usable) {
        a.status = 2;
    } else {
        // Exactly one of the three low bits must be set; none, or several at once, gives status 1.
        switch (w.flags & 7) {
        case 1: a.status = 3; break;
        case 2: a.status = 4; break;
        case 4: a.status = 5; break;
        default: a.status = 1; break;
        }
        *accel_map = ~w.unused_map;
    }
    a.bad_data = w.flags & 0x10 ? 3 : 2;
    a.error = fca_accel_error_code(w.flags, w.error);
    a.read_errors = w.read_errors;
    a.write_errors = w.write_errors;
    a.battery = fca_battery_status(w.batteries, w.failed_batteries, w.charged);
    // Has to come last, since it reads the battery, status and bad_data values set above.
    a.condition = fca_accel_condition(a.battery, a.status, a.bad_data);
}

void fca_ctlr_from_identify(const fca_ctlr_id &id, fca_ctlr &c) {
    c.time = c.accel.time = id.time;
    c.red_type = id.red_type == 1 ? 3 : id.red_type == 2 ? 4 : 2;
    // Codes move up by 2, which keeps 1 free for values out of range: 0 gives 2, 10 gives 12, 11
    // gives 1.
    c.red_error = id.red_error > 10 ? 1 : uint8_t(id.red_error + 2);
    c.standby = id.standby() ? 1 : 0;
    c.role = c.standby ? 4 : 3;
}

// A failed accelerator only degrades its controller: accelerator condition 4 gives 3 here, and 4
// comes from the controller's own status alone.
uint8_t fca_ctlr_condition(uint8_t status, uint8_t accel_condition) {
    if (status == 3 || status == 4) return 4;
    if (accel_condition == 3 || accel_condition == 4) return 3;
    if (status == 1 && accel_condition == 1) return 1;
    return 2;
}

// With two controllers, one failure leaves the box degraded: 4 and 2 give 3, where the plain worst
// would be 4. A lone controller decides by itself, and none gives 1.
uint8_t fca_box_ctlr_condition(const fca_ctlr *a, const fca_ctlr *b) {
    if (a && b) {
        if (a->condition == 4 && b->condition == 4) return 4;
        if (a->condition == 4 || b->condition == 4) return 3;
        return worst(a->condition, b->condition);
    }
    if (a) return a->condition;
    return b ? b->condition : 1;
}

uint8_t fca_logdrv_status_value(uint8_t byte0) { return byte0 > 12 ? 1 : uint8_t(byte0 + 2); }

// Only statuses 7 and 12 carry a percent, and a total of 0 is turned away before the division.
// With 250 blocks left of 1000 the result is 75.
uint8_t fca_percent_rebuild(uint8_t status, uint32_t left, uint32_t total) {
    if ((status != 7 && status != 12) || total == 0) return 255;
    // More blocks left than the drive has would wrap: the percent stays
    // inside 0..100.
    const double p = 100.0 - double(left) / double(total) * 100.0;
    return uint8_t(std::clamp<int64_t>(int64_t(p), 0, 100));
}

// Spares can worsen a drive only as far as degraded: status 2 with a failed spare (4) gives 3.
uint8_t fca_logdrv_condition(uint8_t status, uint8_t spares) {
    switch (status) {
    case 3: case 4: case 8: case 9: case 11: return 4;
    case 5: case 6: case 7: case 10: case 12: case 13: case 14: return 3;
    default: break;
    }
    if (spares > 2) return 3;
    return status == 1 && spares == 1 ? 1 : 2;
}

void fca_spare_rule(fca_spare &s, const fca_logdrv_status &r, uint8_t p) {
    // The rule may run on one spare for several logical drives. A rebuild already recorded must
    // survive the replies that follow, so status 4 holds until the updated mark is cleared.
    if (s.updated && s.status == 4) return;
    s.replaced_bay = s.replaced_bus = s.percent_rebuild = 255;
    // Shifting a 32-bit value by 32 or more is undefined, so such a bay gets an empty mask and
    // matches neither map.
    const uint32_t m = s.bay < 32 ? 1u << s.bay : 0;
    if (r.failed_map & m) {
        s.status = 3;
    } else {
        s.status = 2;
        if (r.spares_used & m) {
            s.status = 5;
            if (s.bay == r.rebuild_bay && p != 255) s.status = 4, s.percent_rebuild = p;
            const uint8_t replaced = s.bay < FCA_BAYS ? r.replaced[s.bay] : 0;
            // One number holds bus and bay, seven bays to a bus: 9 gives bus 2, bay 2.
            s.replaced_bus = uint8_t(replaced / 7 + 1);
            s.replaced_bay = uint8_t(replaced % 7);
        }
    }
    s.condition = s.status == 3 ? 4 : s.status == 1 ? 1 : 2;
    s.updated = true;
}

uint8_t fca_compute_test(uint16_t a, uint16_t b, uint16_t c, bool monitored) {
    if (!monitored || c == 0) return 255;
    int d = 100;
    if (b != c) {
        const int base = b > c ? 0 : b;
        // The scale runs from 100 at the base to 80 at the threshold. With baseline 10, threshold
        // 50 and current 30, -20 * 640 / 40 is -320, and -320 / 32 + 100 is 90. A baseline above
        // the threshold is replaced by 0, which keeps the divisor positive.
        d = ((base - int(a)) * 640 / (int(c) - base)) / 32 + 100;
    }
    d = std::clamp(d, 0, 100);
    int out = d;
    // Keeps 80 for a value exactly at the threshold, whatever the rounding did. With baseline 0,
    // threshold 1000 and current 1001 the division yields 80, which becomes 79.
    if (a == c) out = 80;
    else if (a > c && d >= 80) out = 79;
    else if (a < c && d <= 80) out = 81;
    if (a == 65535) out = 255;
    return uint8_t(out);
}

// Bit 0x10 counts only together with 0x20: 0x30 gives 2, 0x20 gives 1, 0x10 alone gives 3.
uint8_t fca_violation_flag(uint8_t control, bool read) {
    if (!read || !(control & 0x20)) return 3;
    return control & 0x10 ? 2 : 1;
}

void fca_counters_from_reply(const std::vector<uint8_t> &b0, bool ok, uint32_t out[FCA_CN_COUNT]) {
    for (const auto &c : counter_table) {
        uint32_t v = FCA_UNKNOWN;
        if (ok && c.width == 32) v = le32_at(b0, c.off);
        else if (ok) v = le16_at(b0, c.off) == 0xFFFF ? FCA_UNKNOWN : le16_at(b0, c.off);
        if (ok && c.which == FCA_CN_REF_HOURS) v /= 60;   // the drive counts minutes
        out[c.which] = v;
    }
}

uint8_t fca_phydrv_status_value(bool failed, bool violated, bool predicted, bool in_use) {
    if (failed) return 6;
    if (violated) return 4;
    if (predicted) return 5;
    return in_use ? 3 : 2;
}

// A healthy drive that is not in use (status 2) has condition 1, not 2; only one in use (3) counts
// as ok.
uint8_t fca_phydrv_condition(uint8_t status) {
    if (status == 6) return 4;
    if (status == 4 || status == 5) return 3;
    return status == 1 || status == 2 ? 1 : 2;
}

void fca_ps_rule(fca_ps &ps, uint8_t b) {
    ps.bay = (b & 3) <= 1 ? uint8_t((b & 3) + 2) : 1;
    if (b & 0x40) {
        ps.status = b & 0x80 ? 4 : 3;
        ps.ups = 1;
    } else {
        ps.status = 2;
        ps.ups = 1;
        // Clears the texts so that a reused record does not keep those of an earlier supply.
        ps.serial.set("");
        ps.board_revision.set("");
        ps.firmware.set("");
    }
    if (ps.status == 4) ps.condition = 4;
    else if (ps.ups == 4 || ps.ups == 5) ps.condition = 3;
    else if (ps.status == 2 || (ps.status == 1 && ps.ups == 1)) ps.condition = 1;
    else ps.condition = 2;
}

// One failed supply of two is only degraded: 4 and 2 give 3, 4 and 4 give 4.
uint8_t fca_box_ps_condition(uint8_t c1, uint8_t c2) {
    const uint8_t w = worst(c1, c2);
    return w == 4 && !(c1 == 4 && c2 == 4) ? 3 : w;
}

// Bit 0x80 matters only with 0x40, and 0x08 only with both: 0x40 gives status 3, 0xC0 gives 4,
// 0xC8 gives 5.
void fca_fan_rule(fca_fan &f, uint8_t b) {
    if (!(b & 0x40)) f.status = 2;
    else if (!(b & 0x80)) f.status = 3;
    else f.status = b & 0x08 ? 5 : 4;
    f.location = (b & 7) == 7 ? 2 : 1;
    f.condition = f.status == 5 ? 4 : f.status == 4 ? 3 : f.status <= 2 ? 1 : 2;
}

void fca_temp_rule(fca_temp &t, const fca_sensor &s) {
    const uint8_t x = s.flags.raw, v = s.current, l = s.limit, h = s.hysteresis;
    t.current = v;
    t.limit = l;
    t.hysteresis = h;
    if (!(x & 0x40)) t.status = 1;
    else if (x & 0x80) t.status = 4;
    else if (v >= h) t.status = 3;
    else if (v <= uint8_t(2 * h - l)) t.status = 2;
    else t.status = t.last_status > 2 ? 3 : 2;
    t.location = (x & 7) <= 3 ? 3 : (x & 7) == 7 ? 2 : 1;
    t.condition = t.status == 4 ? 4 : t.status == 3 ? 3 : t.status == 1 ? 1 : 2;
}

uint8_t fca_box_overall(const fca_box &b) {
    uint8_t c = 1;
    for (uint8_t v : {b.ps_condition, b.fan_condition, b.temp_condition, b.ctlr_condition, b.logdrv_condition})
        c = worst(c, v);
    // Failed drives alone make the box degraded, not failed; it takes another component at 4 to
    // return 4.
    if (b.phydrv_condition > c && b.phydrv_condition == 4) return 3;
    return worst(c, b.phydrv_condition);
}

bool fca_event_changes(const fca_event &e) {
    if (e.cls == 1) return true;
    if (e.cls == 0 && e.subclass == 1 && e.detail == 0) return true;
    // Here the states decide: 3 to 5 is no reason to read again, while 3 to 12, 2 to 5 or 5 to 5
    // is.
    if (e.cls == 5 && e.subclass == 0 && e.detail == 0)
        return e.old_state == 2 || e.new_state == 2 || e.new_state == 12 || e.old_state == e.new_state;
    return false;
}

// The event log node. Scenario section "cevt": "present", "counter" (the
// change counter), "newest" (default: the highest event number), "events"
// [{"number","severity","class","code", "initial" [6 bytes], "update"
// [6 bytes], "count","data"}], "fail_ops" {"<operation>": errno} (that
// pass-through operation fails). A modify request's new severity is kept
// in the state file and journalled; each read is journalled as "evt_read".
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "healthdrv.h"
#include "platform/records.h"
#include "platform/sim/sim.h"

namespace vlxsim {
namespace {

// Answers the event log's three requests from the scenario, with no log cached between calls.
// cevt_ioctl dispatches to present, header or passthrough, and the last two rebuild the whole log
// through events(). Severities set by a modify request live in the state file under
// "event_severity", and events() lays them over the scenario's values, so a later read returns the
// changed severity. Replies are written straight into the caller's memory at arg.
const char NODE[] = "/dev/vrnhealth/cevt";

// One log entry: the event number, kept apart for sorting and lookup, and the complete
// little-endian record as it is copied to the caller.
struct cevt_event {
    uint32_t number;
    std::vector<uint8_t> record;
};

// Builds each record from the scenario and returns them in ascending number order; a missing or
// non-array list gives an empty log.
std::vector<cevt_event> events() {
    const json list = field(section("cevt"), "events");
    const json severities = field(state_read(), "event_severity");
    std::vector<cevt_event> out;
    if (!list.is_array()) return out;
    for (const auto &e : list) {
        std::vector<uint8_t> data = bytes(field(e, "data"));
        // The zero fill matters: byte 6 is not set below, so it stays 0. The data copied to offset
        // 28 needs a head of 28 bytes, so an event with 4 data bytes makes a 32-byte record.
        std::vector<uint8_t> r(sizeof(evt_record_head) + data.size(), 0);
        const uint32_t number = uint32_t(num(field(e, "number")));
        put_le16(&r[0], uint16_t(r.size()));
        put_le32(&r[2], number);
        // A severity kept in the state file wins over the scenario's; the key is the decimal event
        // number, as the modify operation writes it.
        json sev = field(severities, std::to_string(number).c_str());
        r[7] = uint8_t(sev.is_null() ? num(field(e, "severity")) : num(sev));
        put_le16(&r[8], uint16_t(num(field(e, "class"))));
        put_le16(&r[10], uint16_t(num(field(e, "code"))));
        std::vector<uint8_t> initial = bytes(field(e, "initial")), update = bytes(field(e, "update"));
        // Padding or cutting to exactly 6 bytes keeps the two copies inside bytes 12-17 and 18-23.
        initial.resize(6, 0);
        update.resize(6, 0);
        std::copy(initial.begin(), initial.end(), r.begin() + 12);
        std::copy(update.begin(), update.end(), r.begin() + 18);
        put_le32(&r[24], uint32_t(num(field(e, "count"), 1)));
        std::copy(data.begin(), data.end(), r.begin() + 28);
        out.push_back({number, std::move(r)});
    }
    // header() takes the last element as the highest number, so this order must hold.
    std::sort(out.begin(), out.end(), [](const cevt_event &a, const cevt_event &b) { return a.number < b.number; });
    return out;
}

int present(unsigned long arg) {
    const json c = section("cevt");
    if (c.is_null()) return fail(EIO);
    put_le32(reinterpret_cast<void *>(arg), uint32_t(num(field(c, "present"), 1)));
    return 0;
}

int header(unsigned long arg) {
    const json c = section("cevt");
    if (c.is_null()) return fail(EIO);
    const std::vector<cevt_event> ev = events();
    uint8_t h[sizeof(evt_header)] = {};
    put_le32(h, uint32_t(num(field(c, "newest"), ev.empty() ? 0 : ev.back().number)));
    put_le32(h + offsetof(evt_header, counter), uint32_t(num(field(c, "counter"))));
    std::memcpy(reinterpret_cast<void *>(arg), h, sizeof h);
    return 0;
}

// Reply records go to the event area from byte 16; one that does not fit
// fails with reason 3 and, for a single event, leaves the size needed.
int passthrough(unsigned long arg) {
    auto *p = reinterpret_cast<uint8_t *>(arg);
    const uint32_t total = le32(p), op = le32(p + 4), number = le32(p + 12);
    note_request(NODE, {{"request", EVT_PASSTHROUGH}, {"total", total}, {"op", op}, {"param", le32(p + 8)},
                        {"number", number}, {"capacity", le16(p + 16)}});
    if (section("cevt").is_null()) return fail(EIO);
    // Also keeps the subtraction below from wrapping, as both operands are unsigned.
    if (total < EVT_AREA_OFFSET + 2) return fail(EINVAL);
    // The capacity word shares byte 16 with the start of the event area, so it must be read before
    // a reply overwrites it. With a total of 116 and a capacity of 200, room is 100.
    const size_t room = std::min<size_t>(le16(p + 16), total - EVT_AREA_OFFSET);
    const json failing = field(field(section("cevt"), "fail_ops"), std::to_string(op).c_str());
    if (!failing.is_null()) return fail(int(num(failing, EIO)));
    // Journalled before the lookup, so a read of an unknown event is recorded too, while one
    // failed through "fail_ops" is not.
    if (op == EVT_OP_READ_ONE || op == EVT_OP_READ_ALL)
        journal({{"kind", "evt_read"}, {"node", NODE}, {"op", op}, {"number", number}, {"total", total}});
    const std::vector<cevt_event> ev = events();
    switch (op) {
    case EVT_OP_READ_ONE: {
        auto it = std::find_if(ev.begin(), ev.end(), [&](const cevt_event &e) { return e.number == number; });
        if (it == ev.end()) return fail(ENOENT);
        if (it->record.size() > room) {
            // The needed size replaces the caller's capacity word, so a 32-byte record with room
            // for 20 leaves 32 there.
            put_le16(p + 16, uint16_t(it->record.size()));
            return fail(EVT_ERR_TOO_SMALL);
        }
        std::memcpy(p + EVT_AREA_OFFSET, it->record.data(), it->record.size());
        return 0;
    }
    case EVT_OP_READ_ALL: {
        std::vector<uint8_t> all;
        for (const auto &e : ev) all.insert(all.end(), e.record.begin(), e.record.end());
        // All or nothing: no partial list is copied. An empty log succeeds with length 0.
        if (all.size() > room) return fail(EVT_ERR_TOO_SMALL);
        std::copy(all.begin(), all.end(), p + EVT_AREA_OFFSET);
        // The length of the joined records goes where the request carried the event number.
        put_le32(p + 12, uint32_t(all.size()));
        return 0;
    }
    case EVT_OP_MODIFY: {
        // A whole record head must be supplied, though only its severity byte is used.
        if (total < EVT_AREA_OFFSET + sizeof(evt_record_head)) return fail(EINVAL);
        if (std::none_of(ev.begin(), ev.end(), [&](const cevt_event &e) { return e.number == number; }))
            return fail(ENOENT);
        const uint8_t severity = p[EVT_AREA_OFFSET + offsetof(evt_record_head, severity)];
        state_update([&](json &st) { st["event_severity"][std::to_string(number)] = severity; });
        journal({{"kind", "ioctl"}, {"node", NODE}, {"request", EVT_PASSTHROUGH}, {"what", "modify"},
                 {"number", number}, {"severity", severity}});
        return 0;
    }
    default:
        return fail(EINVAL);
    }
}

}  // namespace

int cevt_ioctl(sim_node &, unsigned long request, unsigned long arg) {
    // Checked before the dispatch, so a null argument gives EFAULT even for an unknown request.
    if (!arg) return fail(EFAULT);
    switch (request) {
    case EVT_PRESENT: note_request(NODE, {{"request", request}}); return present(arg);
    case EVT_JALOG: note_request(NODE, {{"request", request}}); return header(arg);
    case EVT_PASSTHROUGH: return passthrough(arg);
    default: return fail(ENOTTY);
    }
}

}  // namespace vlxsim

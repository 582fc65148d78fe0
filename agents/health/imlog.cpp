#include "agents/health/imlog.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "agents/health/correctable.h"
#include "agents/health/cpu_flags.h"
#include "agents/health/devices.h"
#include "agents/health/eventrec.h"
#include "agents/health/eventtext.h"
#include "agents/health/health.h"
#include "agents/health/state.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/log.h"
#include "common/obj.h"
#include "common/objkit.h"
#include "firmware/ev.h"
#include "le_bytes.h"
#include "mib/catalogue.h"
#include "mib/condition.h"
#include "platform/drvcalls.h"

namespace {

constexpr const mib_cat_kind *status_kind = mib_cat_kind_find(HEALTH_GROUP, "event_log_status");
constexpr const mib_cat_kind *entry_kind = mib_cat_kind_find(HEALTH_GROUP, "event_log");
static_assert(status_kind->items.size() == 2 && entry_kind->items.size() == 9);

// The items' positions, by their names in the catalogue.
using status_k = kit_kind<"health", "event_log_status">;
using entry_k = kit_kind<"health", "event_log">;
static_assert(status_kind == &status_k::kind && entry_kind == &entry_k::kind);
enum {
    ST_SUPPORTED = status_k::number("vrnHeEventLogSupported").index,
    ST_CONDITION = status_k::number("vrnHeEventLogCondition").index,
};
enum {
    EV_NUMBER = entry_k::number("vrnHeEventLogEntryNumber").index,
    EV_SEVERITY = entry_k::number("vrnHeEventLogEntrySeverity").index,
    EV_CLASS = entry_k::number("vrnHeEventLogEntryClass").index,
    EV_CODE = entry_k::number("vrnHeEventLogEntryCode").index,
    EV_COUNT = entry_k::number("vrnHeEventLogEntryCount").index,
    EV_INITIAL = entry_k::bytes("vrnHeEventLogInitialTime").index,
    EV_UPDATE = entry_k::bytes("vrnHeEventLogUpdateTime").index,
    EV_DESC = entry_k::text("vrnHeEventLogErrorDesc").index,
    EV_DATA = entry_k::bytes("vrnHeEventLogFreeFormData").index,
};
constexpr unsigned ENTRY_SIZE = 420;
constexpr unsigned DATA_COUNT_AT = 416;   // u32: event data bytes copied
constexpr unsigned DATA_MAX = 128;
constexpr int32_t SUPPORTED = 3;
constexpr int32_t HANDLED = 6;            // the only severity a manager sets
constexpr uint16_t POST_CLASS = 10;
constexpr const char *STATUS_NAME = "health/event_log_status";

constexpr size_t READ_ONE_SIZE = 312;
constexpr size_t READ_ALL_AREA = 32768;
constexpr size_t READ_ALL_STEP = 4096;
constexpr size_t HEAD_EXTRA = 18;         // total - capacity
constexpr size_t ALL_EXTRA = 56;          // total - area of a read-all buffer

// This module's part of the agent's state.
event_log_state &st() { return he().event_log; }

std::string entry_file(uint32_t number) { return "event_log." + std::to_string(number); }
std::string entry_name(uint32_t number) { return std::string(HEALTH_GROUP) + "/" + entry_file(number); }

// The driver's reason of a pass-through call: its result, or errno.
int passthrough(std::vector<uint8_t> &buf) {
    const int rc = evt_passthrough(he().devices.cevt, buf.data(), buf.size());
    if (rc == -1) return errno ? errno : EIO;
    return rc;
}

void fill_request(std::vector<uint8_t> &buf, uint32_t op, uint32_t number) {
    put_le32(buf.data(), uint32_t(buf.size()));
    put_le32(buf.data() + 4, op);
    put_le32(buf.data() + 8, 0);
    put_le32(buf.data() + 12, number);
    put_le16(buf.data() + 16, uint16_t(buf.size() - HEAD_EXTRA));
}

// Year as a big-endian u16 (century * 100 + year), then month, day, hour
// and minute.
void put_time(uint8_t *out, const uint8_t t[6]) {
    const unsigned year = t[0] * 100u + t[1];
    out[0] = uint8_t(year >> 8);
    out[1] = uint8_t(year);
    std::memcpy(out + 2, t + 2, 4);
}

// Writes the event's object (made when missing) and keeps the event in
// `list`; an event whose object cannot be made is left out.
void event_add(const event_record &e, const uint8_t *bytes, std::map<uint32_t, std::vector<uint8_t>> &list) {
    const std::string name = entry_name(e.number);
    mib_obj *o = find_obj(&obj_list, 0, name.c_str());
    if (!o) {
        // The severity alone is settable.
        static constexpr std::array<set_callback, entry_k::count> callbacks = [] {
            std::array<set_callback, entry_k::count> c{};
            c[EV_SEVERITY] = event_log_set_action;
            return c;
        }();
        const std::string path = health_obj_path(entry_file(e.number).c_str());
        o = cat_create_items_obj(&obj_list, entry_kind->items, false, path.c_str(), ENTRY_SIZE, callbacks.data());
        if (!o) return;
    }
    obj_set_int(o, EV_NUMBER, int32_t(e.number));
    obj_set_int(o, EV_SEVERITY, e.severity);
    obj_set_int(o, EV_CLASS, e.cls);
    obj_set_int(o, EV_CODE, e.code);
    obj_set_int(o, EV_COUNT, int32_t(e.count));
    mib_item *items = obj_items(o);
    put_time(static_cast<uint8_t *>(item_value(items + EV_INITIAL)), e.initial);
    put_time(static_cast<uint8_t *>(item_value(items + EV_UPDATE)), e.update);
    event_text(e, static_cast<char *>(item_value(items + EV_DESC)), items[EV_DESC].max_size);
    const size_t n = e.data_len < DATA_MAX ? e.data_len : DATA_MAX;
    auto *data = static_cast<uint8_t *>(item_value(items + EV_DATA));
    std::memset(data, 0, DATA_MAX);
    std::memcpy(data, e.data, n);
    put_le32(obj_data(o) + DATA_COUNT_AT, uint32_t(n));
    log_data(o);
    list[e.number].assign(bytes, bytes + e.size);
}

int list_condition() {
    int cond = COND_OK;
    for (const auto &[number, r] : st().events) {
        const int c = severity_to_condition(r[offsetof(evt_record_head, severity)]);
        if (c > cond) cond = c;
        if (cond == COND_FAILED) break;
    }
    return cond;
}

// True when a kept event of severity above 6 has this class and code 1.
bool listed_threshold(uint16_t cls) {
    for (const auto &[number, r] : st().events)
        if (r[offsetof(evt_record_head, severity)] > 6 && le16(&r[offsetof(evt_record_head, cls)]) == cls &&
            le16(&r[offsetof(evt_record_head, code)]) == 1)
            return true;
    return false;
}

// Traps on a rise from no qualifying event to some: a memory module to
// replace (class 3), a cache accelerator parity error (class 4).
void raise_traps() {
    const int memory = listed_threshold(3) ? COND_DEGRADED : COND_OK;
    if (st().memory_state == COND_OK && memory == COND_DEGRADED) corr_log_send_replace_trap();
    st().memory_state = memory;
    const int accelerator = listed_threshold(4) ? COND_DEGRADED : COND_OK;
    if (st().accelerator_state == COND_OK && accelerator == COND_DEGRADED)
        send_trap(nullptr, nullptr, 0, mib_cat_fixed_text(TRAP_HE_ACCEL_PARITY), TRAP_HE_ACCEL_PARITY);
    st().accelerator_state = accelerator;
}

// The newest event alone. False when it could not be read; the caller then
// keeps the old header, so that the next poll reads it again.
bool read_newest(uint32_t number) {
    std::vector<uint8_t> buf;
    if (evt_read_one(&buf, number) != 0) return false;
    event_record e;
    if (!event_record_decode(buf.data() + EVT_AREA_OFFSET, buf.size() - EVT_AREA_OFFSET, &e) || e.number != number) {
        log_printf(stderr, "ERROR: event number %lu not found!\n", static_cast<unsigned long>(number));
        return false;
    }
    event_add(e, buf.data() + EVT_AREA_OFFSET, st().events);
    return true;
}

// Every event: a new list, and the objects of events that left the log
// deleted. False when the log could not be read: the old list and its
// objects stay.
bool reload() {
    std::vector<uint8_t> buf;
    if (evt_read_all(&buf) != 0) return false;
    std::map<uint32_t, std::vector<uint8_t>> fresh;
    size_t left = le32(buf.data() + 12);
    size_t at = EVT_AREA_OFFSET;
    if (left > buf.size() - at) left = buf.size() - at;
    while (left > 0) {
        event_record e;
        if (!event_record_decode(buf.data() + at, left, &e)) {
            log_printf(stderr, "ERROR: event log record of bad size at byte %zu\n", at);
            break;
        }
        event_add(e, buf.data() + at, fresh);
        left -= e.size;
        at += e.size;
    }
    for (const auto &[number, r] : st().events) {
        if (fresh.count(number)) continue;
        const std::string name = entry_name(number);
        mib_obj *o = find_obj(&obj_list, 0, name.c_str());
        if (o) delete_obj(&obj_list, o, 0);
        else log_printf(stderr, "Error: cannot find event log entry object in %s\n", name.c_str());
    }
    st().events = std::move(fresh);
    return true;
}

// 0 with the condition of the events for this poll (1 when the log could
// not be read), or -1 when the header cannot be read.
int event_log_refresh(int *condition) {
    evt_header h{};
    if (evt_header_get(he().devices.cevt, &h) != 0) {
        log_printf(stderr, "ERROR: ioctl dev_cevt EVT_JALOG failed!\n");
        return -1;
    }
    const uint32_t counter = le32(reinterpret_cast<const uint8_t *>(&h) + offsetof(evt_header, counter));
    const bool full = st().first_refresh || st().reload_due || counter != st().counter + 1;
    if (!st().first_refresh && !st().reload_due && counter == st().counter) {
        *condition = list_condition();
        return 0;
    }
    if (full ? !reload() : !read_newest(le32(&h.newest))) {
        st().reload_due = full;
        *condition = COND_OTHER;
        return 0;
    }
    st().first_refresh = false;
    st().reload_due = false;
    st().counter = counter;
    // The list changed: the processors' flags and the traps follow it now.
    const std::vector<cpu_location> over = event_log_cpu_thresholds();
    cpu_flags_hand_over(&over);
    raise_traps();
    *condition = list_condition();
    return 0;
}

int event_log_status_update(int condition) {
    mib_obj *o;
    if (st().first_status) {
        st().first_status = false;
        o = cat_create_obj(&obj_list, *status_kind, health_obj_path("event_log_status").c_str());
    } else {
        o = find_obj(&obj_list, 0, STATUS_NAME);
    }
    if (!o) return -1;
    obj_set_int(o, ST_SUPPORTED, SUPPORTED);
    obj_set_int(o, ST_CONDITION, condition);
    report_component(condition, COMP_EVENT_LOG, &st().component_marker);
    he().objects.write(o, write_rule::on_change);
    return 0;
}

}  // namespace

int evt_read_one(std::vector<uint8_t> *buf, uint32_t number) {
    try {
        buf->assign(READ_ONE_SIZE, 0);
        fill_request(*buf, EVT_OP_READ_ONE, number);
        int reason = passthrough(*buf);
        if (reason != EVT_ERR_TOO_SMALL) return reason;
        const uint16_t need = le16(buf->data() + EVT_AREA_OFFSET);
        buf->assign(need + HEAD_EXTRA, 0);
        fill_request(*buf, EVT_OP_READ_ONE, number);
        return passthrough(*buf);
    } catch (const std::bad_alloc &) {
        return EVT_NO_MEMORY;
    }
}

int evt_read_all(std::vector<uint8_t> *buf) {
    try {
        for (size_t area = READ_ALL_AREA;; area += READ_ALL_STEP) {
            if (area > EVT_AREA_MAX) {
                log_printf(stderr, "ERROR: event log larger than %zu bytes\n", EVT_AREA_MAX);
                return EVT_ERR_TOO_SMALL;
            }
            buf->assign(area + ALL_EXTRA, 0);
            fill_request(*buf, EVT_OP_READ_ALL, 0);
            const int reason = passthrough(*buf);
            if (reason != EVT_ERR_TOO_SMALL) return reason;
        }
    } catch (const std::bad_alloc &) {
        return EVT_NO_MEMORY;
    }
}

int event_log_poll() {
    if (he().devices.cevt < 0) return 0;
    // A header the driver does not give makes the log unavailable for this
    // poll (condition 1, "other"); the other modules go on.
    int condition = COND_OTHER;
    if (event_log_refresh(&condition) != 0) condition = COND_OTHER;
    return event_log_status_update(condition) != 0 ? -1 : 0;
}

int event_log_set_action(int phase, mib_obj *obj, mib_item *item, const void *value, int len) {
    int32_t v = 0;
    std::memcpy(&v, value, len < 4 ? (len > 0 ? len : 0) : 4);
    if (item->item_index != EV_SEVERITY || v != HANDLED) return -1;
    if (phase == 1) return 0;
    const uint32_t number = uint32_t(obj_get_int(obj, EV_NUMBER));
    std::vector<uint8_t> buf;
    event_record e;
    if (evt_read_one(&buf, number) != 0 ||
        !event_record_decode(buf.data() + EVT_AREA_OFFSET, buf.size() - EVT_AREA_OFFSET, &e) || e.number != number)
        return -1;
    const bool post_event = e.cls == POST_CLASS;
    put_le32(buf.data() + 4, EVT_OP_MODIFY);
    put_le32(buf.data() + 8, 0);
    put_le32(buf.data() + 12, number);
    buf[EVT_AREA_OFFSET + offsetof(evt_record_head, severity)] = HANDLED;
    if (evt_passthrough(he().devices.cevt, buf.data(), buf.size()) == -1) {
        log_printf(stderr, "set_action: EVT_PASSTHROUGH MODIFY ioctl failed! err=%dh\n", errno);
        return -1;
    }
    if (post_event) {
        // Clears the POST error codes the firmware keeps.
        const uint8_t zeros[9] = {};
        const uint32_t n = sizeof zeros;
        if (ev_write("XVHPMS", zeros, &n) != 0) log_printf(stderr, "reset POST EV XVHPMS failed!\n");
    }
    obj_set_int(obj, EV_SEVERITY, HANDLED);
    return 0;
}

std::vector<cpu_location> event_log_cpu_thresholds() {
    std::vector<cpu_location> out;
    for (const auto &[number, r] : st().events) {
        event_record e;
        if (!event_record_decode(r.data(), r.size(), &e)) continue;
        if (e.severity > 6 && e.cls == 5 && e.code == 1) out.push_back({e.d(1), e.d(0)});
    }
    return out;
}

std::vector<uint32_t> event_log_numbers() {
    std::vector<uint32_t> out;
    for (const auto &[number, r] : st().events) out.push_back(number);
    return out;
}


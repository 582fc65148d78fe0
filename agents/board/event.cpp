/*
 * Mirrors the board's event log into one object per entry plus a count object, and clears the log
 * when 0 is written to the count. Each poll enters through do_event, which makes the count object
 * once and then calls event_init. That asks for a single entry first, and reads the rest only if
 * the count or the first entry's time differs from the last read. The values compared, the number
 * of rows made and the forced-read flag all live in crqb().event. Clearing deletes the rows and
 * raises that flag, so the log is read again at once.
 */
#include "agents/board/event.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "agents/board/comfunc.h"
#include "agents/board/ctlrsts.h"
#include "agents/board/state.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/log.h"
#include "common/obj.h"
#include "le_bytes.h"
#include "rqb.h"

namespace {


constexpr const char *QUERY_FAILED = "sm2_cntrl_set():RQB_SENDPKT ioctl failed\n";
// The time of the first entry in a response, which event_init uses together with the count to
// detect a changed log.
constexpr int TIME_OFFSET = RQB_EVENT_FIRST + offsetof(rqb_event_entry, time);

// Asks for `wanted` entries into `resp` (sized for them): the result of
// rqb_sendpkt; a response too short for its count is an error response.
int query_log(uint16_t wanted, std::vector<uint8_t> &resp) {
    uint8_t req[sizeof(rqb_event_query)] = {};
    put_le16(req, sizeof req);
    put_le16(req + offsetof(rqb_event_query, command), RQB_CMD_EVENT_LOG);
    put_le32(req + offsetof(rqb_event_query, marker), 0xFFFFFFFF);
    put_le16(req + offsetof(rqb_event_query, wanted), wanted);
    // Room for at least one zeroed entry is kept even when none is wanted, so reading TIME_OFFSET
    // stays inside the buffer. The total must fit the 16-bit length passed to rqb_sendpkt.
    resp.assign(RQB_EVENT_FIRST + sizeof(rqb_event_entry) * size_t(wanted ? wanted : 1), 0);
    const int r = rqb_sendpkt(crqb().node.get(), RQB_SENDPKT, {req, sizeof req, resp.data(), uint16_t(resp.size())});
    if (r == RQB_FAILED) log_tagged(stderr, "%s", QUERY_FAILED);
    if (r == RQB_DONE && le16(resp.data()) < RQB_EVENT_COUNT_OFFSET + 2) {
        log_tagged(stderr, "event log response holds %u bytes\n", le16(resp.data()));
        return RQB_ERROR_REPLY;
    }
    return r;
}

// Finds the row or creates it. `rows` is one more than the highest index created, so creating row
// 4 makes it 5, and delete_event_objs relies on it to reach every row.
mib_obj *row(int i) {
    if (mib_obj *o = crqb_find(event_k::kind, {i})) return o;
    const std::string file = "event." + std::to_string(i);
    mib_obj *o = event_obj_create(crqb_obj_path(file.c_str()).c_str());
    if (o && i >= crqb().event.rows) crqb().event.rows = i + 1;
    return o;
}

}  // namespace

// The bit layout is that of the packed board time: year from 1990 in the top six bits, then month,
// day, hour, minute and second. `out` must hold seven bytes; a year of 2003 is written as 7, 211.
void event_date(uint32_t t, uint8_t *out) {
    const unsigned year = (t >> 26) + 1990;
    out[0] = uint8_t(year >> 8);
    out[1] = uint8_t(year);
    out[2] = uint8_t(t >> 22 & 0xF);
    out[3] = uint8_t(t >> 17 & 0x1F);
    out[4] = uint8_t(t >> 12 & 0x1F);
    out[5] = uint8_t(t >> 6 & 0x3F);
    out[6] = uint8_t(t & 0x3F);
}

mib_obj *entries_init(const char *path) {
    const set_callback callbacks[1] = {entries_set_action};
    return cat_create_obj(&obj_list, entries_k::kind, path, 0, callbacks);
}

mib_obj *event_obj_create(const char *path) { return cat_create_obj(&obj_list, event_k::kind, path); }

// The shared count is updated even when "crqb/entries" does not exist, in which case 0 is returned
// and nothing is written.
int set_total_entries(int count) {
    crqb().event.count = count;
    const kit_object<entries_k> o(crqb_find(entries_k::kind));
    if (!o) return 0;
    o.set("vrnSm2EventTotalEntries", count);
    log_data(o.obj());
    return 1;
}

int event_init() {
    std::vector<uint8_t> resp;
    // A cheap probe: one entry brings the total count and the first entry's time.
    int r = query_log(1, resp);
    if (r != RQB_DONE) return r;
    const int count = le16(resp.data() + RQB_EVENT_COUNT_OFFSET);
    const uint32_t stamp = le32(resp.data() + TIME_OFFSET);
    event_state &state = crqb().event;
    // `full_read` overrides the comparison, which is needed after a clear because the rows are
    // gone even if the count and time look the same.
    if (!state.full_read && count == state.last_count && stamp == state.last_time) return 1;
    set_total_entries(count);
    // With no entries the second query is skipped, and the remembered values are set here instead.
    if (count == 0) {
        state.full_read = false;
        state.last_count = 0;
        state.last_time = stamp;
        return 1;
    }
    // One read cannot carry more than RQB_EVENT_MAX entries: the first
    // ones are read, the count still says how many the board holds.
    int wanted = count;
    if (wanted > RQB_EVENT_MAX) {
        log_tagged(stderr, "event log holds %d entries, the first %d are read\n", count, RQB_EVENT_MAX);
        wanted = RQB_EVENT_MAX;
    }
    r = query_log(uint16_t(wanted), resp);
    if (r != RQB_DONE) return r;
    // The remembered values change only after the second read was answered; had they been set
    // earlier, a failed read would look like an unchanged log at the next poll.
    state.full_read = false;
    state.last_count = count;
    state.last_time = le32(resp.data() + TIME_OFFSET);
    // Only the entries the response holds are taken.
    const size_t held = le16(resp.data()) > RQB_EVENT_FIRST ? (le16(resp.data()) - RQB_EVENT_FIRST) / sizeof(rqb_event_entry) : 0;
    const int n = int(std::min<size_t>(size_t(wanted), held));
    for (int i = 0; i < n; ++i) {
        const kit_object<event_k> o(row(i));
        if (!o) {
            log_tagged(stderr, "event_init() :fail to create obj for event no: <%d>\n", i);
            return -1;
        }
        const uint8_t *e = resp.data() + RQB_EVENT_FIRST + sizeof(rqb_event_entry) * size_t(i);
        o.set("vrnSm2EventLogIndex", i);
        o.set("vrnSm2EventLogNumber", int32_t(le32(e)));
        uint8_t date[7];
        event_date(le32(e + offsetof(rqb_event_entry, time)), date);
        o.set_raw("vrnSm2EventLogDate", date, sizeof date);
        const char *text = reinterpret_cast<const char *>(e + offsetof(rqb_event_entry, text));
        // The text field need not end in a NUL, so the scan stops at RQB_EVENT_TEXT_LEN.
        o.set_text("vrnSm2EventLogMessage", std::string(text, strnlen(text, RQB_EVENT_TEXT_LEN)).c_str());
        log_data(o.obj());
    }
    return 1;
}

// Indexes with no object are skipped, and one failed deletion does not stop the others.
int delete_event_objs() {
    board_debug("Deleting Logical objects for Event Group Variables \n");
    int ok = 1;
    event_state &state = crqb().event;
    // Every row made, not only those of the current count: rows of an
    // earlier, longer log must not outlive a clear.
    for (int i = 0; i < state.rows; ++i) {
        mib_obj *o = crqb_find(event_k::kind, {i});
        if (!o) continue;
        if (delete_obj(&obj_list, o, 0) != 0) {
            log_tagged(stderr, "delete_obj() failed\n");
            ok = 0;
        }
    }
    state.rows = 0;
    return ok;
}

// The clear is a set-status request built from a fresh status response, with RQB_ST_EVENT_LOG
// added to its status word. The rows are not touched here; entries_set_action removes them once
// the board has accepted.
int clear_event_log() {
    const int cls = crqb().rqb_class ? 1 : 0;
    uint8_t status[RQB_STATUS_LEN[1]];
    int r = ctlr_query_status(status);
    if (r == RQB_DONE) {
        uint8_t request[RQB_STATUS_LEN[1]];
        rqb_set_status_request(status, cls, 0, request);
        const uint16_t w = le16(request + offsetof(rqb_status_pkt, status_word));
        put_le16(request + offsetof(rqb_status_pkt, status_word), uint16_t(w | RQB_ST_EVENT_LOG));
        uint8_t reply[sizeof(rqb_pkt_hdr)] = {};
        r = rqb_sendpkt(crqb().node.get(), RQB_SENDPKT, {request, RQB_STATUS_LEN[cls], reply, sizeof reply});
    }
    if (r == RQB_FAILED) log_tagged(stderr, "%s", QUERY_FAILED);
    return r;
}

// Phase 1 accepts any value; the test for 0 comes in the later phase, where the clear is also
// done.
int entries_set_action(int phase, mib_obj *, mib_item *, const void *value, int len) {
    board_debug("vrnSm2EventEntries set routine is called \n");
    if (phase == 1) return 0;
    int32_t v = 0;
    std::memcpy(&v, value, len < 4 ? (len > 0 ? size_t(len) : 0) : 4);
    if (v != 0) return -1;
    const int r = clear_event_log();
    if (r == RQB_FAILED) {
        log_tagged(stderr, "Event log clear ioctl failed\n");
        return -1;
    }
    // A board that refuses the clear keeps its log: so do the rows.
    if (r == RQB_ERROR_REPLY) {
        log_tagged(stderr, "the board refused to clear its event log\n");
        return -1;
    }
    delete_event_objs();
    // Raised before event_init so the log is read whatever its count and time. If that read is not
    // answered the flag stays up, and the next poll tries again; the set still returns 0 because
    // the board has cleared its log.
    crqb().event.full_read = true;
    event_init();
    return 0;
}

int do_event() {
    board_debug("Updating Event Group variables  \n");
    event_state &state = crqb().event;
    // The count object must exist before event_init, since set_total_entries looks it up. The flag
    // is raised only after success, so a failed creation is retried at the next poll.
    if (!state.entries_made) {
        mib_obj *o = entries_init(crqb_obj_path("entries").c_str());
        if (!o) {
            log_tagged(stderr, "entries_init() : failed \n");
            return -1;
        }
        log_data(o);
        state.entries_made = true;
    }
    // Only RQB_FAILED counts as no answer; an error response still gives 1, since the board did
    // reply.
    return event_init() == RQB_FAILED ? 0 : 1;
}

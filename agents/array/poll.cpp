/*
 * Runs one poll of the agent: get_data hands run_poll two steps, the controllers and then do_misc.
 * do_arx goes through the device nodes of both drivers, and visit opens a node, identifies its
 * controller and calls the refresh functions of a table, each with its family's pass counter. They
 * share the state behind arx(), whose ctx describes the one controller being visited, so
 * controllers are handled strictly one after another. The first poll only lists and identifies
 * them; families follow from the second. The counters move after the last controller, so all
 * controllers of a poll see the same pass.
 */
#include "agents/array/poll.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "agents/array/ctlr.h"
#include "agents/array/errlog.h"
#include "agents/array/logdrv.h"
#include "agents/array/misc.h"
#include "agents/array/pairs.h"
#include "agents/array/phys.h"
#include "agents/array/spare.h"
#include "agents/array/ssbox.h"
#include "agents/array/threshold.h"
#include "agents/array/transport.h"
#include "common/agent.h"
#include "common/log.h"
#include "common/polltable.h"
#include "mib/condition.h"
#include "platform/plat_fd.h"

namespace {

// The controller families visited for a controller, in order. A family
// whose refresh is not built yet has none and is passed over.
enum family_gate {
    GATE_ACTIVE,            // controllers that are not a standby
    GATE_ACTIVE_THRESHOLD,  // the same, unless the slot's threshold read failed
    GATE_ACTIVE_SPARES,     // the same, board id low byte 0x10 or new features
    GATE_ACTIVE_NEW,        // the same, new features
    GATE_ALL,               // every controller
    GATE_ALL_ACCEL,         // board id low byte 0x02 or new features, posted-write status read
    GATE_ALL_PERF,          // performance-capable controllers
};
struct family_step {
    const char *name;
    arx_family family;      // whose pass counter the refresh reads
    family_gate gate;
    int (*refresh)(uint8_t pass);
    const char *failure;    // format with the node and the slot
};

// Row order matters: the controller row stands after the spares because the controller condition
// reads the slot's spare condition, which walk_spares has to refresh first.
constexpr family_step arx_family_steps[] = {
    {"physical drives", FAM_PHYS, GATE_ACTIVE, walk_phys_drives, "\nPhysical drive initialization failed, device: %s, slot: %d\n"},
    {"thresholds", FAM_THRESHOLD, GATE_ACTIVE_THRESHOLD, walk_thresholds,
     "\nCan't get physical drive threshold info., device: %s, slot: %d\n"},
    {"logical drives", FAM_LOG, GATE_ACTIVE, walk_log_drives, "\nCan't get logical drive info., device: %s, slot: %d\n"},
    {"spares", FAM_SPARE, GATE_ACTIVE_SPARES, walk_spares, "\nCan't get spare drive info., device: %s, slot: %d\n"},
    {"storage boxes", FAM_BOX, GATE_ACTIVE_NEW, refresh_storage_boxes, nullptr},   // logs each bus itself
    {"error logs", FAM_ERRLOG, GATE_ACTIVE_NEW, walk_error_logs, "\nCan't get error log, device: %s, slot: %d\n"},
    {"controller", FAM_CTLR, GATE_ALL, fill_ctlr, "\nCan't get controller info., device: %s, slot: %d\n"},
    {"accelerator", FAM_ACCEL, GATE_ALL_ACCEL, fill_accel, "\nCan't get accel status, device: %s, slot: %d\n"},
    {"controller performance", FAM_CTLR, GATE_ALL_PERF, fill_ctlr_perf,
     "\nCan't get controller performance info., device: %s, slot: %d\n"},
};

// Indexed by arx_driver, so the order must follow that enum. Each format takes one int, the
// controller number.
constexpr const char *NODE_FORMATS[DRV_COUNT] = {ARX_NODE_FORMAT, NQDEV_NODE_FORMAT};

// Board ids whose sense-subsystem texts are read.
constexpr uint32_t SUBSYS_IDS[] = {0x5A4E4032, 0x5A4E4051, 0x5A4E4050, 0x5A4E4040,
                                   0x5A4E4058, 0x5A4E4048, 0x5A4E4070, 0x5A4E4033};

void node_name(char *out, size_t size, arx_driver drv, int n) { std::snprintf(out, size, NODE_FORMATS[drv], n); }

// A node that does not open leaves device_count alone, so the next candidate overwrites its name
// in the same entry. Valid entries thus stay packed from index 0.
void probe_devices() {
    array_state &st = arx();
    st.device_count = 0;
    for (int drv = 0; drv < DRV_COUNT; ++drv)
        for (int n = 0; n < ARX_MAX_CONTROLLERS && st.device_count < ARX_DEVICE_MAX; ++n) {
            arx_device &d = st.devices[st.device_count];
            node_name(d.node, sizeof d.node, arx_driver(drv), n);
            if (!plat_fd(plat_open(d.node, O_RDONLY)).valid()) continue;
            d.in_use = 1;
            ++st.device_count;
        }
}

// Talks to the controller in ctx, so it works only while visit has a descriptor set there. `buf`
// needs room for cmd_reply_length(code) bytes.
int command(uint8_t code, void *buf, uint32_t block = 0) {
    poll_context &c = arx().ctx;
    return arx_command(c.fd, c.driver, code, buf, cmd_reply_length(code), 0, block);
}

// Skips NUL bytes instead of ending at them: 'A', 0, 'B' is kept as "AB". dst needs len + 1 bytes
// for the case that no byte is NUL.
void keep_text(char *dst, const uint8_t *src, unsigned len) {
    size_t n = 0;
    for (unsigned i = 0; i < len; ++i)
        if (src[i]) dst[n++] = char(src[i]);
    dst[n] = '\0';
}

// The second poll: the subsystem texts, and performance monitoring restarted.
void start_performance(slot_state &s) {
    poll_context &c = arx().ctx;
    for (uint32_t id : SUBSYS_IDS) {
        if (id != c.board_id) continue;
        uint8_t r[LEN_SENSE_SUBSYS];
        if (command(CMD_SENSE_SUBSYS, r) < 0) {
            log_printf(stderr, "\nCan't get arx sense subsys info, device: %s, slot: %d\n", ctx_node(), ctx_slot());
        } else {
            keep_text(s.subsys_text[0], r + SUBSYS_TEXT1, SUBSYS_TEXT1_LEN);
            keep_text(s.subsys_text[1], r + SUBSYS_TEXT2, SUBSYS_TEXT_LEN);
        }
    }
    // Stop goes first so that monitoring starts afresh even when it was already running. A failure
    // of either command is only logged, and the visit goes on.
    if (command(CMD_PERF_STOP, arx().r.perf) < 0)
        log_printf(stderr, "\nCan't stop controller performance monitoring, device: %s, slot: %d\n", ctx_node(),
                   ctx_slot());
    if (command(CMD_PERF_START, arx().r.perf) < 0)
        log_printf(stderr, "\nCan't start controller performance monitoring, device: %s, slot: %d\n", ctx_node(),
                   ctx_slot());
}

// The first four gates shut out a standby; the last three do not look at that. `low` is the last
// byte of the board id, so 0x5A4E4032 gives 0x32 and needs new_features to pass the spare and
// accelerator gates.
bool gate_open(family_gate g, const slot_state &s) {
    const poll_context &c = arx().ctx;
    const bool active = is_active_ctlr(c.slot);
    const uint8_t low = uint8_t(c.board_id);
    switch (g) {
    case GATE_ACTIVE: return active;
    case GATE_ACTIVE_THRESHOLD: return active && !s.threshold_failed;
    case GATE_ACTIVE_SPARES: return active && (low == 0x10 || c.new_features);
    case GATE_ACTIVE_NEW: return active && c.new_features;
    case GATE_ALL: return true;
    case GATE_ALL_ACCEL: return (low == 0x02 || c.new_features) && !s.posted_write_failed;
    case GATE_ALL_PERF: return c.perf_capable;
    }
    return false;
}

void visit_families(const slot_state &s) {
    for (const family_step &f : arx_family_steps) {
        if (!f.refresh || !gate_open(f.gate, s)) continue;
        // A failing family is logged and the next one still runs. A null `failure` is for a
        // refresh that reports its own errors.
        if (f.refresh(arx().family_pass[f.family]) != 0 && f.failure) log_printf(stderr, f.failure, ctx_node(), ctx_slot());
    }
}

void visit(arx_driver drv, int n, const char *name) {
    array_state &st = arx();
    plat_fd node(plat_open(name, O_RDONLY));
    if (!node.valid()) return;
    poll_context &c = st.ctx;
    c.driver = drv;
    c.ctlr = n;
    c.fd = node.get();
    std::snprintf(c.node, sizeof c.node, "%s", name);
    const int rc = identify_controller();
    // ctx only borrows the descriptor that `node` owns, so it is cleared before the early returns
    // below and set again just before the family reads.
    c.fd = -1;
    if (rc != 0) {
        log_printf(stderr, "\nController initialization failed, device: %s, slot: %d\n", ctx_node(), ctx_slot());
        // A failed identification does not vouch for the slot number, which indexes the slot
        // arrays, so it is checked before anything is marked.
        if (slot_valid(c.slot)) {
            st.slots[c.slot].ident_failed = true;
            st.ctlr_condition[c.slot] = COND_FAILED;
            mark_ctlr_failed(c.slot);
        }
        return;
    }
    if (!slot_valid(c.slot)) {
        log_printf(stderr, "\ndevice: %s has slot %d, beyond the %d slots watched; not visited\n", ctx_node(),
                   ctx_slot(), ARX_SLOTS);
        return;
    }
    slot_state &s = st.slots[c.slot];
    if (s.ident_failed) {
        // The controller object's refresh gives the slot its condition again.
        s.ident_failed = false;
        st.ctlr_condition[c.slot] = 0;
    }
    // The first poll stops at identification. The second starts the families with their counters
    // still unmoved, since advance_pass_counters leaves them alone after the first.
    if (st.pass_count == 1) return;
    c.fd = node.get();
    if (st.pass_count == 2 && c.perf_capable) start_performance(s);
    // The command comes before the flag in the condition, so the data is read at every visit and
    // the flag only limits the message to the slot's first failure.
    if (c.perf_capable && command(CMD_PERF_READ, st.r.perf, PERF_READ_BLOCK) < 0 && !s.perf_read_reported) {
        s.perf_read_reported = true;
        log_printf(stderr, "\nCan't read controller performance, device: %s, slot: %d\n", ctx_node(), ctx_slot());
    }
    visit_families(s);
    c.fd = -1;
}

}  // namespace

int device_listed(const char *node) {
    const array_state &st = arx();
    for (int i = 0; i < st.device_count; ++i)
        if (std::strcmp(st.devices[i].node, node) == 0) return 1;
    return 0;
}

void advance_pass_counters() {
    array_state &st = arx();
    // The count climbs to 9 and stays there. The first poll takes it from 1 to 2 and returns
    // early; the second takes it to 3, and from then on each family counter rises by one a poll
    // until PASS_SATURATED. FAM_CTLR does not count: it is put to 0 each time.
    if (st.pass_count <= 8) ++st.pass_count;
    if (st.pass_count == 2) return;
    for (int f = 0; f < FAM_COUNT; ++f) {
        if (f == FAM_CTLR) st.family_pass[f] = 0;
        else if (st.family_pass[f] < PASS_SATURATED) ++st.family_pass[f];
    }
}

int do_arx() {
    array_state &st = arx();
    // Done once, as advance_pass_counters never brings the count back to 1. The node list made
    // here serves the later polls.
    if (st.pass_count == 1) {
        for (slot_state &s : st.slots) {
            std::memset(s.subsys_text, 0, sizeof s.subsys_text);
            s.perf_read_reported = false;
        }
        reset_pairs();
        for (slot_drives &d : st.drives) std::memset(d.seen, 0, sizeof d.seen);
        probe_devices();
    }
    st.ctx.fallback_slot = 0;
    restart_pair_count();
    // A controller that fails its identification is marked failed and the
    // others are visited; when none answers (a node gone, the other
    // failing) the agent goes on all the same, its condition failed, and
    // sees the controllers again when they answer.
    for (int drv = 0; drv < DRV_COUNT; ++drv)
        for (int n = 0; n < ARX_MAX_CONTROLLERS; ++n) {
            char name[80];
            // Built with the same function as in probe_devices, because the lookup compares names
            // as text. The first unlisted number ends the loop of this driver only; the next
            // driver starts again at 0.
            node_name(name, sizeof name, arx_driver(drv), n);
            // Controllers are numbered without gaps.
            if (!device_listed(name)) break;
            visit(arx_driver(drv), n, name);
        }
    advance_pass_counters();
    return 0;
}

namespace {
int arx_step() {
    if (do_arx() == 0) return 0;
    std::printf("%s: do_arx() failed\n", prog_name);
    std::fflush(stdout);
    return -1;
}
int misc_step() {
    if (do_misc() == 0) return 0;
    std::printf("%s: do_misc() failed\n", prog_name);
    std::fflush(stdout);
    return -1;
}
const poll_step steps[] = {{"controllers", arx_step}, {"misc", misc_step}};
}  // namespace

int get_data() { return run_poll(steps); }

/*
 * Walks the hosts and their controller nodes, refreshing each node's box in place and rolling
 * conditions up to box, host and list. The order within a node matters: the controller step sets
 * the box time and accelerator map that the drive steps use, and the logical drives gather the
 * failed and spare-in-use maps that the physical drives and the logical drive conditions then
 * need. Reads of components go through one shared check, which counts failures per pass and
 * remembers across passes which were already reported.
 */
#include "agents/fibre/status.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agents/fibre/commands.h"
#include "agents/fibre/fills.h"
#include "agents/fibre/rules.h"
#include "agents/fibre/state.h"
#include "common/log.h"

namespace {

// Notes the outcome of reading `what` of box `box`: a failure is counted
// and reported when it starts, a success forgets it. True on success.
bool outcome(int rc, const fca_box &box, const std::string &what) {
    fibre_status &st = fca().status;
    const std::string key = std::to_string(box.id) + " " + what;
    if (rc == 0) {
        st.failing.erase(key);
        return true;
    }
    ++st.pass_failures;
    if (st.failing.insert(key).second)
        log_printf(stderr, "Fibre channel storage box %u: reading the %s failed, its last state is kept\n",
                   unsigned(box.id), what.c_str());
    return false;
}

uint16_t le16_at(const std::vector<uint8_t> &r, size_t off) {
    // Low byte first: 0x34 then 0x12 gives 0x1234. A word that would run past the end reads as 0,
    // so short and empty replies need no check by the caller.
    return off + 1 < r.size() ? uint16_t(r[off] | r[off + 1] << 8) : 0;
}

void ctlr_status(fca_list &list, const fca_ctlr_node &n, fca_box &b, fca_ctlr &p) {
    const fca_ctlr *partner = b.ctlr[1 - (n.box_slot & 1)].get();
    if (!fca_handle_alive(n.handle)) {
        // A dead controller is sent nothing. Its role becomes the opposite of its partner's:
        // partner role 4 gives 3, any other gives 4; with no partner the old role stays.
        p.status = 4;
        p.time = 0;
        if (partner) p.role = partner->role == 4 ? 3 : 4;
    } else {
        p.status = 2;
        const std::string slot = "controller in slot " + std::to_string(p.io_slot);
        std::vector<uint8_t> reply;
        if (outcome(fca_command(&n.handle, FCA_CMD_ID_CTLR, 0, reply), b, slot)) {
            const fca_ctlr_id id = fca_parse_ctlr_id(reply);
            b.time = id.time;
            fca_ctlr_from_identify(id, p);
        }
        if (outcome(fca_command(&n.handle, FCA_CMD_ACCEL_STATUS, 0, reply), b, "accelerator in slot " +
                                                                               std::to_string(p.io_slot))) {
            // Cleared only once a reply has arrived, so a failed read leaves the logical drives
            // their last known map.
            b.accel_map = 0;
            fca_accel_from_reply(fca_parse_accel_status(reply), p.accel, &b.accel_map);
        }
        // A box whose name changed is read again at the next poll.
        if (outcome(fca_command(&n.handle, FCA_CMD_SENSE_BOX, 0, reply), b, "box information")) {
            std::string name = fca_parse_chassis(reply);
            std::vector<uint8_t> subsys;
            if (name.empty() && fca_command(&n.handle, FCA_CMD_SENSE_SUBSYS, 0, subsys) == 0)
                name = fca_parse_subsys(subsys).box_serial;
            if (!(b.chassis == name)) list.changed = 1;
        }
    }
    p.condition = fca_ctlr_condition(p.status, p.accel.condition);
    b.ctlr_condition = fca_box_ctlr_condition(b.ctlr[0].get(), b.ctlr[1].get());
}

// One bit per bay, gathered over the logical drives of one node: bit 5 of failed stands for bay 5.
// A drive whose status read failed adds nothing.
struct drive_unions {
    uint32_t failed = 0, spares_used = 0;
};

// The logical drives' statuses; their replies stay for the spares step.
void logdrv_status(fca_list &list, const fca_ctlr_node &n, fca_box &b, drive_unions &u,
                   std::vector<std::optional<fca_logdrv_status>> &replies) {
    replies.assign(b.logdrvs.size(), std::nullopt);
    std::vector<uint8_t> reply;
    for (size_t i = 0; i < b.logdrvs.size(); ++i) {
        fca_logdrv &q = b.logdrvs[i];
        // Drive numbers start at 1, units at 0: drive 3 is unit 2 and bit 2 of the accelerator
        // map.
        const unsigned unit = q.number - 1u;
        const std::string what = "logical drive " + std::to_string(q.number);
        q.time = b.time;
        q.has_accel = unit < 32 && b.accel_map & 1u << unit ? 3 : 4;
        if (outcome(fca_command(&n.handle, FCA_CMD_SENSE_LOGDRV, unit, reply), b, what)) {
            const fca_logdrv_status r = fca_parse_logdrv_status(reply);
            // A rebuild that started or ended changes the configuration.
            if (q.last_rebuild_flag != 255 && (q.last_rebuild_flag & 1) != r.config_flag) list.changed = 1;
            q.last_rebuild_flag = r.config_flag;
            q.status = fca_logdrv_status_value(r.status);
            q.percent_rebuild = fca_percent_rebuild(q.status, r.blocks_left, q.status == 7 ? q.rebuild_blocks : q.blocks);
            u.failed |= r.failed_map;
            u.spares_used |= r.spares_used;
            for (auto &s : b.spares) {
                // A bay of 32 or more gets an empty mask, since so wide a shift is undefined.
                // Otherwise the spare must be in this drive's map, and either this reply shows it
                // in use or no drive read so far uses any spare.
                const uint32_t m = s.bay < 32 ? 1u << s.bay : 0;
                if ((q.spare_map & m) && ((r.spares_used & m) || u.spares_used == 0)) fca_spare_rule(s, r, q.percent_rebuild);
            }
            replies[i] = r;
        }
        if (outcome(fca_command(&n.handle, FCA_CMD_SENSE_CONFIG, unit, reply), b, what + " configuration")) {
            const fca_config cfg = fca_parse_config(reply);
            q.fault_tolerance = fca_fault_tolerance(cfg.fault_tolerance);
            // A stripe of 128 blocks of 512 bytes gives 128 * 512 / 1024 = 64.
            q.stripe_kb = uint32_t(cfg.stripe) * q.block_size / 1024;
        }
    }
}

// Each of the three reads may fail alone, and what depends on it takes its own fallback. A drive
// whose has_monitor is not 2 is sent nothing, so all its tests become 255.
void monitor_data(const fca_ctlr_node &n, const fca_box &b, fca_phydrv &d) {
    std::vector<uint8_t> b0, b1, v;
    bool b0_ok = false, b1_ok = false, v_ok = false;
    const std::string what = "monitor data of the drive in bay " + std::to_string(d.bay);
    if (d.has_monitor == 2) {
        b0_ok = outcome(fca_monitor_data(&n.handle, d.bay, 0, b0), b, what);
        b1_ok = outcome(fca_monitor_data(&n.handle, d.bay, 1, b1), b, what + " since power-on");
        v_ok = outcome(fca_command(&n.handle, FCA_CMD_MONITOR_CTRL, d.bay, v), b, "monitor controls of bay " +
                                                                                  std::to_string(d.bay));
    }
    const fca_monitor_ctrl ctrl = fca_parse_monitor_ctrl(v_ok ? v : std::vector<uint8_t>());
    for (int k = 0; k < 3; ++k) {
        // The three test words sit at bytes 136, 138 and 140. A result needs the second page and
        // the controls; a missing first page only puts 0xFFFF in place of its word.
        const size_t at = 136 + 2 * size_t(k);
        d.tests[k] = b1_ok && v_ok ? fca_compute_test(le16_at(b1, at), b0_ok ? le16_at(b0, at) : 0xFFFF,
                                                     d.threshold.raw_tests[k], fca_monitor_ctrl::monitored(ctrl.control[1 + k]))
                                   : 255;
    }
    if (b1_ok) d.spin_up = le16_at(b1, 132);
    fca_counters_from_reply(b0, b0_ok, d.counters);
    // Controls: spin-up, tests 1..3, reallocations.
    uint8_t *vi = d.threshold.violation;
    vi[FCA_VI_REALLOC] = fca_violation_flag(ctrl.control[4], v_ok);
    vi[FCA_VI_SPIN_UP] = fca_violation_flag(ctrl.control[0], v_ok);
    for (int k = 0; k < 3; ++k) vi[FCA_VI_TEST1 + k] = fca_violation_flag(ctrl.control[1 + k], v_ok);
    // Set even after failed reads, so they are not repeated until the trap check has dealt with
    // this drive and cleared the mark.
    d.monitor_read = true;
}

void phydrv_status(const fca_ctlr_node &n, fca_box &b, const drive_unions &u) {
    uint8_t worst = 1;
    std::vector<uint8_t> reply;
    for (auto &d : b.phydrvs) {
        const uint32_t m = 1u << d.bay;
        d.time = b.time;
        if (!d.monitor_read) monitor_data(n, b, d);
        // The status is still the one from before this step, so a drive already at 6 is not asked
        // and keeps its last prediction. The mask keeps bits 1 and 3: 0x0F becomes 0x0A.
        if (d.prefail == 3 && d.status != 6 &&
            outcome(fca_command(&n.handle, FCA_CMD_ID_PHYDRV, d.bay, reply), b, "drive in bay " + std::to_string(d.bay)))
            d.predicted = fca_parse_phydrv_id(reply).prefail & 0x0A;
        bool violated = false;
        for (uint8_t f : d.threshold.violation) violated = violated || f == 2;
        d.status = fca_phydrv_status_value(u.failed & m, violated, d.predicted, b.in_use_map & m);
        d.condition = fca_phydrv_condition(d.status);
        if (d.condition > worst) worst = d.condition;
    }
    b.phydrv_condition = worst;
}

void logdrv_conditions(fca_box &b, const drive_unions &u, const std::vector<std::optional<fca_logdrv_status>> &replies) {
    uint8_t box = 1;
    for (size_t i = 0; i < b.logdrvs.size(); ++i) {
        fca_logdrv &q = b.logdrvs[i];
        if (i < replies.size() && replies[i]) {
            // The spares whose in-use state in this drive's reply agrees
            // with the union over all drives.
            const uint32_t c = q.spare_map & ~(replies[i]->spares_used ^ u.spares_used);
            // With spare_map 0x30, 0x10 in use by this drive and 0x30 by all, the two differ in
            // 0x20 and c is 0x10: bay 4 stays a candidate, while bay 5, in use by another drive,
            // drops out. The lowest candidate is taken, so the count is 0 or 1.
            q.spare_count = 0;
            for (uint8_t bay = 0; bay < 32 && !q.spare_count; ++bay)
                if (c & 1u << bay) q.spare_count = 1, q.spare_bay = bay;
            uint8_t d = 1;
            for (auto &s : b.spares) {
                s.time = b.time;
                if (s.bay < 32 && c & 1u << s.bay && s.condition > d) d = s.condition;
            }
            q.condition = fca_logdrv_condition(q.status, d);
        }
        // Outside the reply test, so a drive that could not be read still counts with its last
        // condition.
        if (q.condition > box) box = q.condition;
    }
    b.logdrv_condition = box;
}

// Each page stands alone: when one fails, its parts keep their times and conditions, and so does
// the box's condition for them.
void enclosure(const fca_ctlr_node &n, fca_box &b) {
    std::vector<uint8_t> page;
    if (outcome(fca_read_enclosure_page(&n.handle, FCA_PAGE_POWER, 1, page), b, "power supply page")) {
        fca_page_item items[2];
        fca_parse_power_page(page, items);
        for (int i = 0; i < 2; ++i) {
            b.ps[i].time = b.time;
            fca_ps_rule(b.ps[i], items[i].raw);
        }
        b.ps_condition = fca_box_ps_condition(b.ps[0].condition, b.ps[1].condition);
    }
    if (outcome(fca_read_enclosure_page(&n.handle, FCA_PAGE_FANS, 1, page), b, "fan page")) {
        b.fan.time = b.time;
        fca_fan_rule(b.fan, fca_parse_fan_page(page).raw);
        b.fan_condition = b.fan.condition;
    }
    if (outcome(fca_read_enclosure_page(&n.handle, FCA_PAGE_TEMPERATURE, 1, page), b, "temperature page")) {
        fca_sensor s[3];
        fca_parse_temp_page(page, s);
        uint8_t worst = 1;
        for (int i = 0; i < 3; ++i) {
            b.temp[i].time = b.time;
            fca_temp_rule(b.temp[i], s[i]);
            if (b.temp[i].condition > worst) worst = b.temp[i].condition;
        }
        b.temp_condition = worst;
    }
}

void refresh(fca_list &list, const fca_ctlr_node &n) {
    fca_box &b = *n.box;
    // A slot above 1 has no entry in the box's controller array; such a node, or one without a
    // controller, leaves the box untouched.
    fca_ctlr *p = n.box_slot < 2 ? b.ctlr[n.box_slot].get() : nullptr;
    if (!p) return;
    ctlr_status(list, n, b, *p);
    if (p->status != 4 && !p->standby) {
        drive_unions u;
        std::vector<std::optional<fca_logdrv_status>> replies;
        logdrv_status(list, n, b, u, replies);
        phydrv_status(n, b, u);
        logdrv_conditions(b, u, replies);
        enclosure(n, b);
    }
    b.condition = fca_box_overall(b);
}

}  // namespace

int fca_list_update(fca_list &list) {
    // Only the count starts afresh; the set of reported failures has to outlast the pass, or each
    // poll would log them again.
    fca().status.pass_failures = 0;
    int overall = 1;
    for (auto &host : list.hosts) {
        // A host starts at 2, so the list's starting value of 1 survives only when there are no
        // hosts.
        host.condition = host.overall = 2;
        host.box_ids.clear();
        for (const auto &n : host.ctlrs) {
            if (!n.box) continue;
            if (host.box_ids.size() < FCA_HOST_BOX_IDS) host.box_ids.push_back(n.box->id);
            refresh(list, n);
            if (n.box->condition > host.overall) host.overall = n.box->condition;
        }
        if (host.overall > overall) overall = host.overall;
    }
    list.condition = overall;
    return 0;
}

int fca_status_failures() { return fca().status.pass_failures; }

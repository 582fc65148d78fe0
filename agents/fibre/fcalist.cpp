#include "agents/fibre/fcalist.h"

#include <algorithm>
#include <optional>

#include "agents/fibre/commands.h"
#include "agents/fibre/drvlists.h"
#include "agents/fibre/fills.h"
#include "agents/fibre/state.h"
#include "common/log.h"

namespace {

struct build_result {
    int last = 0;        // result of the last controller walk or failed binding
    int bound = 0;       // controllers bound
};

// Takes the first element that `key` accepts out of `from`.
template <class T, class Key>
std::optional<T> take_first(std::vector<T> &from, Key key) {
    auto it = std::find_if(from.begin(), from.end(), key);
    if (it == from.end()) return std::nullopt;
    std::optional<T> out(std::move(*it));
    from.erase(it);
    return out;
}

// Controller nodes by node number; a node goes before equal ones.
void insert_by_node(std::vector<fca_ctlr_node> &list, fca_ctlr_node n) {
    auto at = std::lower_bound(list.begin(), list.end(), n.node,
                               [](const fca_ctlr_node &c, uint8_t node) { return c.node < node; });
    list.insert(at, std::move(n));
}

// The controller record a node holds, when it still holds one.
fca_ctlr *held_record(const fca_ctlr_node &n) {
    if (!n.box || n.box_slot > 1 || !n.held) return nullptr;
    fca_ctlr *rec = n.box->ctlr[n.box_slot].get();
    return rec && rec->generation == n.held ? rec : nullptr;
}

// A node found again gives up its hold on its record until it is bound
// again; the record itself stays.
void drop_hold(fca_ctlr_node &n) {
    if (fca_ctlr *rec = held_record(n)) --rec->refs;
    n.held = 0;
}

fca_box *box_for(fca_list &list, const fca_subsys &r) {
    for (auto &b : list.boxes)
        if (fca_identity_match(b->serial.str(), r.box_serial, b->scsi_serial.str(), r.scsi.serial) == 0) return b.get();
    auto box = std::make_unique<fca_box>();
    box->id = fca_next_box_id(list, FCA_BOX_LIST);
    fca_box_defaults(*box);
    auto at = std::lower_bound(list.boxes.begin(), list.boxes.end(), box->id,
                               [](const std::unique_ptr<fca_box> &b, uint16_t id) { return b->id < id; });
    return list.boxes.insert(at, std::move(box))->get();
}

int bind_ctlr(fca_list &list, fca_ctlr_node &n, const std::vector<uint8_t> &subsys) {
    const fca_subsys r = fca_parse_subsys(subsys);
    // The slot indexes the box's two controller records.
    if (r.slot > 1) {
        log_printf(stderr, "Fibre channel array controller at %s reports slot %u\n",
                   fca_node_path(n.handle.fd).c_str(), r.slot);
        return -1;
    }
    std::vector<uint8_t> id_reply;
    if (const int rc = fca_command(&n.handle, FCA_CMD_ID_CTLR, 0, id_reply); rc != 0) return rc;
    const fca_ctlr_id id = fca_parse_ctlr_id(id_reply);

    if (n.box && fca_identity_match(n.box->serial.str(), r.box_serial, n.box->scsi_serial.str(), r.scsi.serial) != 0)
        fca_release_box(list, n);
    if (!n.box) {
        n.box = box_for(list, r);
        ++n.box->refs;
    }
    fca_box &box = *n.box;
    fca_fill_box_identity(box, n.handle, r, id.standby());

    std::unique_ptr<fca_ctlr> &slot = box.ctlr[r.slot];
    if (slot && !(slot->wwn == r.wwn)) slot.reset();
    if (!slot) {
        slot = fca_new_ctlr(box.id, r, id);
        slot->generation = ++list.generation;
    }
    n.box_slot = r.slot;
    slot->standby = id.standby();
    slot->chassis = slot->accel.chassis = box.chassis;
    ++slot->refs;
    n.held = slot->generation;
    if (slot->standby) return 0;

    uint32_t spares = 0;
    if (const int rc = fca_build_logdrvs(box, n.handle, id.logdrvs, &spares); rc != 0) return rc;
    fca_build_phydrvs(box, n.handle, id.drive_map | box.in_use_map, id.placement);
    fca_build_spares(box, spares);
    return 0;
}

void build_controllers(fca_list &list, fca_host_node &host, build_result &r) {
    std::vector<fca_ctlr_node> old = std::move(host.ctlrs);
    std::vector<fca_ctlr_node> fresh;
    std::vector<uint8_t> subsys(FCA_SUBSYS_LEN, 0);
    std::optional<fca_handle> prev;
    int last = 0;
    while (auto h = fca_next_ctlr(host.record, prev ? &*prev : nullptr, subsys.data(), &last)) {
        auto kept = take_first(old, [&](const fca_ctlr_node &n) { return n.node == h->node; });
        fca_ctlr_node n;
        if (kept) {
            n = std::move(*kept);
            drop_hold(n);
        } else {
            n.handle = *h;
            n.node = h->node;
        }
        n.responding = true;
        n.subsys = subsys;
        // A controller that cannot be bound fails alone: it stays in the
        // list (without a box when it never had one) and the walk goes on.
        if (const int rc = bind_ctlr(list, n, subsys); rc != 0) {
            last = rc;
            r.last = rc;
        } else {
            ++r.bound;
        }
        prev = n.handle;
        insert_by_node(fresh, std::move(n));
    }
    // A known controller whose node stopped answering stays with what it
    // held, reported as not responding; one that answers but could not be
    // identified leaves, and its box with its last node.
    for (auto &n : old) {
        if (held_record(n) && !fca_handle_alive(n.handle)) {
            if (n.responding)
                log_printf(stderr, "Fibre channel array controller at %s not responding\n",
                           fca_node_path(n.handle.fd).c_str());
            n.responding = false;
            insert_by_node(fresh, std::move(n));
        } else {
            fca_release_box(list, n);
        }
    }
    host.ctlrs = std::move(fresh);
    host.box_ids.clear();
    for (const auto &n : host.ctlrs)
        if (n.box && host.box_ids.size() < FCA_HOST_BOX_IDS) host.box_ids.push_back(n.box->id);
    if (r.bound == 0 && last != 0) r.last = last;
}

}  // namespace

fca_list &fca_list_root() { return fca().list; }

const fca_box *fca_box_list_head(const fca_list &list, int kind) {
    return kind == FCA_BOX_LIST && !list.boxes.empty() ? list.boxes.front().get() : nullptr;
}

uint16_t fca_next_box_id(fca_list &list, int kind) {
    if (kind != FCA_BOX_LIST) return 0;
    // After a restart of the numbering a box that survived keeps its id: a
    // new box passes over the ids in use.
    for (unsigned tries = 0; tries <= 0xFFFF; ++tries) {
        const uint16_t id = ++list.box_counter;
        if (id == 0) continue;
        if (std::none_of(list.boxes.begin(), list.boxes.end(), [&](const auto &b) { return b->id == id; })) return id;
    }
    return 0;
}

void fca_restart_numbering(fca_list &list) { list.box_counter = 0; }

int fca_identity_match(const std::string &box_serial, const std::string &reply_serial, const std::string &box_scsi,
                       const std::string &reply_scsi) {
    if (box_serial.empty() && reply_serial.empty()) return !box_scsi.empty() && box_scsi == reply_scsi ? 0 : 1;
    return box_serial == reply_serial ? 0 : 1;
}

int fca_release_box(fca_list &list, fca_ctlr_node &n) {
    if (!n.box) return 0;
    if (fca_ctlr *rec = held_record(n)) --rec->refs;
    // A record nobody holds any more goes with the node that leaves it.
    if (n.box_slot < 2 && n.box->ctlr[n.box_slot] && n.box->ctlr[n.box_slot]->refs <= 0) n.box->ctlr[n.box_slot].reset();
    fca_box *box = n.box;
    n.box = nullptr;
    n.held = 0;
    if (--box->refs <= 0)
        std::erase_if(list.boxes, [&](const std::unique_ptr<fca_box> &b) { return b.get() == box; });
    return 0;
}

int fca_list_build(fca_list &list) {
    std::vector<fca_host_node> old = std::move(list.hosts);
    list.hosts.clear();
    build_result r;
    std::optional<fca_host_record> prev;
    while (auto rec = fca_next_host(prev ? &*prev : nullptr)) {
        prev = rec;
        // Adapters sharing a slot are told apart by their number.
        auto kept = take_first(old, [&](const fca_host_node &h) { return h.slot == rec->slot && h.lc == rec->lc; });
        fca_host_node host;
        if (kept) {
            host = std::move(*kept);
        } else {
            host.record = *rec;
            host.lc = rec->lc;
            host.slot = rec->slot;
            host.info = fca_host_info(*rec);
        }
        // A new host goes before the hosts of equal slot.
        auto at = std::lower_bound(list.hosts.begin(), list.hosts.end(), host.slot,
                                   [](const fca_host_node &h, uint8_t slot) { return h.slot < slot; });
        auto placed = list.hosts.insert(at, std::move(host));
        build_controllers(list, *placed, r);
    }
    for (auto &h : old)
        for (auto &n : h.ctlrs) fca_release_box(list, n);
    // The index is the slot; an adapter sharing its slot with adapters of
    // lower number gets 256 more for each, so that no two share an object.
    for (auto &h : list.hosts) {
        h.index = h.slot;
        for (const auto &o : list.hosts)
            if (o.slot == h.slot && o.lc < h.lc) h.index += 256;
    }
    // With nothing bound the build fails only on a failed read: controllers
    // that no longer answer at all leave it good, kept with what they held,
    // so that the status pass reports them.
    if (r.bound > 0 || r.last == 0) return 0;
    return r.last < 0 ? r.last : -1;
}

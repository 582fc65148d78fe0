#include "agents/fibre/fcalist.h"

#include <algorithm>
#include <optional>

#include "common/log.h"

namespace {

struct build_result {
    int last = 0;        // result of the last controller walk
    int read = 0;        // controllers that answered
    int tried = 0;       // controllers in the device table walked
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

void build_controllers(fca_host_node &host, build_result &r) {
    std::vector<fca_ctlr_node> old = std::move(host.ctlrs);
    std::vector<fca_ctlr_node> fresh;
    std::vector<uint8_t> subsys(FCA_SUBSYS_LEN, 0);
    std::optional<fca_handle> prev;
    int last = 0;
    for (int i = 0; i < fca_device_count(); ++i) r.tried += fca_device_at(i).lc == host.lc;
    while (auto h = fca_next_ctlr(host.record, prev ? &*prev : nullptr, subsys.data(), &last)) {
        auto kept = take_first(old, [&](const fca_ctlr_node &n) { return n.node == h->node; });
        fca_ctlr_node n;
        if (kept) {
            n = std::move(*kept);
        } else {
            n.handle = *h;
            n.node = h->node;
        }
        n.responding = true;
        n.subsys = subsys;
        n.box_slot = subsys[FCA_SUBSYS_SLOT];
        insert_by_node(fresh, std::move(n));
        prev = *h;
        r.read++;
    }
    // A known controller that did not answer this time stays with what it
    // held, reported as not responding; the rest of the adapter goes on.
    for (auto &n : old) {
        if (n.responding)
            log_printf(stderr, "Fibre channel array controller at %s not responding\n", fca_node_path(n.handle.fd).c_str());
        n.responding = false;
        insert_by_node(fresh, std::move(n));
    }
    host.ctlrs = std::move(fresh);
    r.last = last;
}

}  // namespace

fca_list &fca_list_root() {
    static fca_list root;
    return root;
}

int fca_list_build(fca_list &list) {
    std::vector<fca_host_node> old = std::move(list.hosts);
    list.hosts.clear();
    build_result r;
    std::optional<fca_host_record> prev;
    while (auto rec = fca_next_host(prev ? &*prev : nullptr)) {
        prev = rec;
        auto kept = take_first(old, [&](const fca_host_node &h) { return h.slot == rec->slot; });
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
        build_controllers(*placed, r);
    }
    if (r.tried == 0 || r.read > 0) return 0;
    return r.last < 0 ? r.last : -1;
}

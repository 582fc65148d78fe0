/*
 * Keeps one peer_link for each Peer Manager port and joins it to the handler, the socket and the
 * ticker. The handler's requests enter through submit(), claim(), prefetch() and send_early();
 * registrations and replies are matched to a link by the port they came from. Putting a request on
 * a link also starts the ticker, because only tick_peers() makes requests time out. A link stays
 * until drop_peers(), even when its groups are no longer served. The map has no lock, so calls
 * must not overlap between threads.
 */
#include "extension/peers.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <map>
#include <memory>

#include "extension/families.h"
#include "extension/socket.h"
#include "extension/stats.h"
#include "extension/subtrees.h"
#include "extension/ticker.h"

namespace ext {

namespace {

struct known_peer {
    // Stays 0 for an entry made by submit(), so the first registration with another pid restarts
    // its link.
    uint32_t pid = 0;
    peer_link link;
    explicit known_peer(uint16_t port)
        : link([port](const peer_request &req) { return send_datagram(port, encode_request(req)); }) {}
};

uint32_t base_port = EXT_DEFAULT_BASE_PORT;

std::map<uint16_t, std::unique_ptr<known_peer>> &peers() {
    // Built at first use, so it does not depend on the order in which static objects are
    // initialised.
    static std::map<uint16_t, std::unique_ptr<known_peer>> p;
    return p;
}

known_peer *find_peer(uint16_t port) {
    auto it = peers().find(port);
    return it == peers().end() ? nullptr : it->second.get();
}

}  // namespace

void submit(uint16_t port, peer_request req, peer_link::clock_type::duration wait, peer_link::done_fn done) {
    known_peer *p = find_peer(port);
    if (!p) {
        // Only groups a Peer Manager registered reach the handler, so this
        // does not happen; answer at the next tick rather than from here.
        p = peers().emplace(port, std::make_unique<known_peer>(port)).first->second.get();
    }
    p->link.submit(std::move(req), wait, std::move(done), peer_link::clock_type::now());
    start_ticking();
}

void prefetch(uint16_t port, peer_request req, uint64_t tag, peer_link::clock_type::duration wait) {
    known_peer *p = find_peer(port);
    // An unknown port is ignored here, unlike in submit(): no caller waits for this request, so
    // nothing needs answering.
    if (p && p->link.prefetch(std::move(req), tag, wait, peer_link::clock_type::now())) start_ticking();
}

// The callback is taken by value: a caller that passes a copy, as forward() does, can still submit
// its own after false.
bool claim(uint16_t port, const peer_request &req, uint64_t tag, peer_link::done_fn done, peer_link::ahead_kind *kind) {
    known_peer *p = find_peer(port);
    return p && p->link.claim(req, tag, std::move(done), kind);
}

void send_early(uint16_t port, peer_request req, uint64_t tag, peer_link::clock_type::duration wait) {
    known_peer *p = find_peer(port);
    // The back-off has to be asked here, as the link's prefetch() checks only that it is idle.
    if (p && p->link.may_send_early() &&
        p->link.prefetch(std::move(req), tag, wait, peer_link::clock_type::now(), peer_link::ahead_kind::EARLY))
        start_ticking();
}

bool may_wait(uint16_t port) {
    known_peer *p = find_peer(port);
    // Tested apart from take_poll_turn(), which would also refuse a busy link, so that the two
    // reasons are counted separately.
    if (!p || !p->link.idle()) {
        ++wait_counts().link_busy;
        return false;
    }
    if (!p->link.take_poll_turn()) {
        ++wait_counts().backoff_skips;
        return false;
    }
    return true;
}

namespace {

void count_wait(await_end a, bool off_cpu, std::chrono::steady_clock::duration took) {
    module_wait_stats &n = wait_counts();
    n.wait_ns += static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
    // Counted on top of how the wait ended: an answered wait that lost the CPU raises both
    // wait_cut and answered_in_wait.
    if (off_cpu) ++n.wait_cut;
    switch (a) {
    case await_end::DONE: ++n.answered_in_wait; break;
    case await_end::TIME_UP: ++n.wait_ran_out; break;
    case await_end::OTHER_FIRST: ++n.wait_other_first; break;
    }
}

}  // namespace

bool wait_in_handler(uint16_t port, const std::function<bool()> &ended, std::chrono::microseconds bound) {
    const auto start = std::chrono::steady_clock::now();
    bool off_cpu = false;
    await_end a = await_replies(port, ended, start + bound, &off_cpu);
    count_wait(a, off_cpu, std::chrono::steady_clock::now() - start);
    using wait_end_kind = peer_link::wait_end;
    // Looked up only after the wait, so no pointer into the map is held across it.
    if (known_peer *p = find_peer(port))
        p->link.note_wait(a == await_end::DONE ? wait_end_kind::ANSWERED : a == await_end::TIME_UP ? wait_end_kind::TIME_UP : wait_end_kind::OTHER_FIRST,
                          off_cpu);
    // After false the request is still on its link and its callback can run later, which is why
    // forward() then delegates it.
    return a == await_end::DONE;
}

// Applies to later registrations only; groups already accepted are not checked again.
void accept_registrations_above(uint32_t base) { base_port = base; }

void on_registration(const peer_registration &reg, uint16_t from_port) {
    // Only the families' groups, each from its family's port alone: any other
    // local process could otherwise take a group's requests, or grow the
    // daemon with made-up groups. A Peer Manager sends from the port it names.
    uint16_t expected = registering_port(reg.group, base_port);
    // With base 25000 and a family whose groups are 5 and 7, both must come from port 25005 and
    // name it. An expected port of 0 means that no family serves the group or that the sum passed
    // 65535.
    if (expected == 0 || from_port != expected || reg.port != from_port) {
        DEBUGMSGTL(("vlxext", "registration of group %u for port %u from port %u ignored\n",
                    reg.group, reg.port, from_port));
        return;
    }
    known_peer *p = find_peer(from_port);
    if (!p) {
        // A new link has nothing in flight, so recording the pid is enough.
        p = peers().emplace(from_port, std::make_unique<known_peer>(from_port)).first->second.get();
        p->pid = reg.pid;
    } else if (p->pid != reg.pid) {
        // A new process at that port: the old one's request will not be answered.
        p->pid = reg.pid;
        p->link.restart(peer_link::clock_type::now());
    }
    if (serve_group(reg.group, from_port))
        DEBUGMSGTL(("vlxext", "group %u served by \"%s\" at port %u\n", reg.group,
                    reg.name.c_str(), from_port));
}

void on_unregistration(uint32_t group, uint16_t from_port) {
    if (stop_group(group, from_port)) {
        DEBUGMSGTL(("vlxext", "group %u no longer served\n", group));
        start_ticking();
    }
}

void on_reply(const peer_reply &reply, uint16_t from_port) {
    // A reply from an unknown port makes no entry; only registrations and submit() do.
    known_peer *p = find_peer(from_port);
    if (!p || !p->link.on_reply(reply, peer_link::clock_type::now()))
        DEBUGMSGTL(("vlxext", "reply from port %u dropped\n", from_port));
}

bool tick_peers() {
    bool busy = false;
    auto now = peer_link::clock_type::now();
    for (auto &[port, p] : peers()) {
        p->link.tick(now);
        // Each link is ticked, whatever busy already holds. A reply kept for claim() does not
        // count as busy, so it alone asks for no more ticks.
        busy = busy || !p->link.idle();
    }
    return busy;
}

void drop_peers() {
    // Clearing the map alone would destroy the callbacks uncalled; fail_all() first runs them with
    // null, so that waiting requests are answered with an error and their caches freed.
    for (auto &[port, p] : peers()) p->link.fail_all();
    peers().clear();
}

}  // namespace ext

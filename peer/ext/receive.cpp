#include "peer/ext/receive.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "common/log.h"
#include "common/vlxconf.h"
#include "ext_datagram.h"
#include "peer/ext/datagram.h"
#include "peer/ext/registration.h"
#include "peer/mib/objcache.h"
#include "wait_backoff.h"
#include "wait_stats.h"

namespace {

// Logs the first time a kind of datagram is dropped; later ones go silently.
void log_first(std::atomic<bool> &done, const char *what, const sockaddr_in &from, ssize_t len) {
    if (done.exchange(true)) return;
    char addr[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &from.sin_addr, addr, sizeof addr);
    log_printf(stderr, "ext_receive_loop: dropped %s datagram from %s:%u (%zd bytes); no more are logged\n",
               what, addr, ntohs(from.sin_port), len);
}

std::atomic<bool> foreign_logged{false};
std::atomic<bool> malformed_logged{false};

// The receiver's wait counters; only the receiver thread touches them.
peer_wait_stats wait_counts{};

bool from_loopback(const sockaddr_in &from, socklen_t len) {
    return len >= sizeof from && from.sin_family == AF_INET && from.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
}

// A request for the counters, from any local process: they go back to it.
bool answered_stats_query(const unsigned char *buf, ssize_t n, const sockaddr_in &from, socklen_t from_len) {
    if (n < 1 || buf[0] != WAIT_STATS_CODE || !from_loopback(from, from_len)) return false;
    peer_stats_datagram d{};
    d.code = WAIT_STATS_CODE;
    d.counts = wait_counts;
    const obj_cache_counts cache = obj_cache_stats();
    d.counts.images_kept = cache.hits;
    d.counts.images_read = cache.reads + cache.uncached;
    ext_send_to(&d, sizeof d, from);
    return true;
}

uint64_t ns_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count());
}

// Only the extension, on the loopback address at the base port, may ask.
bool from_extension(const sockaddr_in &from, socklen_t len) {
    return len >= sizeof from && from.sin_family == AF_INET &&
           from.sin_addr.s_addr == htonl(INADDR_LOOPBACK) &&
           from.sin_port == htons(static_cast<uint16_t>(read_socket_base()));
}

}  // namespace

void note_request_wait(wait_backoff &backoff, bool request_came, bool off_cpu) {
    if (request_came) backoff.note(true);
    else if (!off_cpu) backoff.note(false);
}

bool ext_well_formed(const ext_datagram &dg, ssize_t len) {
    if (len < EXT_DATAGRAM_SIZE) return false;
    if (dg.code != EXT_REQUEST) return true;  // other codes carry no counts
    return dg.v.oid_len <= EXT_MAX_OID && dg.v.data_len <= EXT_MAX_DATA;
}

void *ext_receive_loop(void *) {
    alignas(ext_datagram) unsigned char buf[EXT_RECV_BUFFER];
    // After each reply the receiver stays awake this long for the next
    // request: a walk or a bulk request then never waits on its wake-up.
    // A wait that ran out passes up the next ones (note_request_wait).
    const std::chrono::microseconds stay_awake(read_request_poll_us());
    std::optional<std::chrono::steady_clock::time_point> awake_until;
    wait_backoff backoff;
    for (;;) {
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        bool off_cpu = false;
        uint64_t woke_ns = 0;
        const bool waiting = awake_until.has_value();
        ssize_t n = -1;
        if (waiting) {
            n = ext_receive_before(buf, sizeof buf, &from, &from_len, *awake_until, &off_cpu);
        } else {
            // Asleep, files written meanwhile do not wake the receiver: their
            // events are taken once a request has come.
            cache_signal_held quiet;
            n = ext_receive(buf, sizeof buf, &from, &from_len, &woke_ns);
        }
        if (off_cpu) ++wait_counts.wait_cut;
        if (n < 0 && waiting && errno == EAGAIN) {
            awake_until.reset();  // nothing came: block until something does
            ++wait_counts.wait_ran_out;
            note_request_wait(backoff, false, off_cpu);
            continue;
        }
        if (n < 0) {
            log_printf(stderr, "recvfrom() failed!\n");
            continue;
        }
        if (answered_stats_query(buf, n, from, from_len)) continue;
        if (!from_extension(from, from_len)) {
            log_first(foreign_logged, "foreign", from, n);
            continue;
        }
        ext_datagram dg{};
        std::memcpy(&dg, buf, n < EXT_DATAGRAM_SIZE ? static_cast<size_t>(n) : sizeof dg);
        if (!ext_well_formed(dg, n)) {
            log_first(malformed_logged, "malformed", from, n);
            continue;
        }
        switch (dg.code) {
        case EXT_REQUEST: {
            ++wait_counts.requests;
            if (waiting) {
                ++wait_counts.taken_in_wait;
                note_request_wait(backoff, true, off_cpu);
            } else {
                ++wait_counts.taken_woken;
                wait_counts.wake_ns += woke_ns;
            }
            const auto start = std::chrono::steady_clock::now();
            if (ext_request_fn serve = ext_request_callback())
                serve(dg.v.oid, dg.v.oid_len, dg.v.kind, dg.v.integer, dg.v.data, dg.v.data_len, dg.v.value_type);
            const auto end = std::chrono::steady_clock::now();
            wait_counts.serve_ns += ns_between(start, end);
            // The reply is out: the file a walk asks for next is read now,
            // before its request comes, and the wait starts after it.
            const bool read_ahead = cache_read_ahead();
            awake_until.reset();
            if (stay_awake.count() == 0) break;
            if (backoff.take_turn()) awake_until = (read_ahead ? std::chrono::steady_clock::now() : end) + stay_awake;
            else ++wait_counts.backoff_skips;
            break;
        }
        case EXT_REREGISTER:
            ext_reregister();
            break;
        default:
            break;
        }
    }
    return nullptr;
}

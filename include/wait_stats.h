// Counters of the bounded waits on the request path, kept by the snmpd
// module and by the Peer Manager. A datagram whose first byte is
// WAIT_STATS_CODE, sent from a loopback port to either one's socket, is
// answered to that port with the process's counters (the benchmark reads
// them around each stretch of requests). Nothing else on the socket changes.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

// Not a code of the extension's protocol; both ends drop it otherwise.
constexpr uint8_t WAIT_STATS_CODE = 240;

// The module's counters, since snmpd started.
struct module_wait_stats {
    uint64_t forwarded;         // GET and GETNEXT (each GETBULK repetition) sent or taken over
    uint64_t answered_in_wait;  // answered within the handler's own wait
    uint64_t wait_ran_out;      // the wait ended without the reply: delegated
    uint64_t wait_cut;          // waits in which snmpd was kept off the CPU (any outcome)
    uint64_t wait_other_first;  // another datagram came first: delegated
    uint64_t backoff_skips;     // not waited for: the back-off after unanswered waits
    uint64_t link_busy;         // not waited for: another request queued, in flight or awaited
    uint64_t claimed_ahead;     // repetitions taken over from a request sent ahead
    uint64_t replies_woken;     // replies read by snmpd's own loop (it slept for them)
    uint64_t wake_ns;           //   their time from arrival to read, summed
    uint64_t wait_ns;           // time spent in the handler's waits, summed
    uint64_t claimed_early;     // taken over from a request sent as snmpd took the PDU in
};

// The Peer Manager's counters, since it started.
struct peer_wait_stats {
    uint64_t requests;       // requests served
    uint64_t taken_in_wait;  // received while it read on after a reply
    uint64_t wait_ran_out;   // waits that ended with nothing: it blocked
    uint64_t wait_cut;       // waits in which it was kept off the CPU (any outcome)
    uint64_t backoff_skips;  // replies after which it did not wait: the back-off
    uint64_t taken_woken;    // received after it blocked
    uint64_t wake_ns;        //   their time from arrival to receipt, summed
    uint64_t serve_ns;       // time serving requests (the registry read and the reply), summed
    uint64_t images_kept;    // object images the lookups took from memory
    uint64_t images_read;    // object files the lookups read
};

template <typename Counts>
struct wait_stats_datagram {
    uint8_t code;  // WAIT_STATS_CODE
    uint8_t unused[7];
    Counts counts;
};

using module_stats_datagram = wait_stats_datagram<module_wait_stats>;
using peer_stats_datagram = wait_stats_datagram<peer_wait_stats>;

static_assert(sizeof(module_wait_stats) == 12 * 8);
static_assert(sizeof(peer_wait_stats) == 10 * 8);
static_assert(offsetof(module_stats_datagram, counts) == 8);
static_assert(offsetof(peer_stats_datagram, counts) == 8);
static_assert(sizeof(module_stats_datagram) == 8 + sizeof(module_wait_stats));
static_assert(sizeof(peer_stats_datagram) == 8 + sizeof(peer_wait_stats));

// The time from a received datagram's arrival to now, from the kernel's
// arrival stamp among `msg`'s control data (a socket with SO_TIMESTAMPNS);
// 0 without one.
inline uint64_t ns_since_arrival(msghdr &msg) {
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec at, now;
        std::memcpy(&at, CMSG_DATA(c), sizeof at);
        clock_gettime(CLOCK_REALTIME, &now);
        int64_t ns = (now.tv_sec - at.tv_sec) * 1000000000LL + (now.tv_nsec - at.tv_nsec);
        return ns > 0 ? static_cast<uint64_t>(ns) : 0;
    }
    return 0;
}

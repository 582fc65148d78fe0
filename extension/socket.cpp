#include "extension/socket.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/fd_event_manager.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback.h"
#include "wait_pacer.h"
#include "extension/peers.h"
#include "extension/stats.h"

namespace ext {

namespace {

int sock = -1;

void dispatch(const peer_incoming &in, uint16_t from_port) {
    switch (in.code) {
    case EXT_REGISTER:
        on_registration(in.reg, from_port);
        break;
    case EXT_UNREGISTER:
        on_unregistration(in.group, from_port);
        break;
    case EXT_REPLY:
        on_reply(in.reply, from_port);
        break;
    default:
        break;
    }
}

bool from_loopback(const sockaddr_in &from) {
    return from.sin_family == AF_INET && from.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
}

// Hands one received datagram on; what is malformed is dropped.
void take(const unsigned char *buf, ssize_t n, uint16_t from_port) {
    try {
        peer_incoming in;
        if (!decode({buf, static_cast<size_t>(n)}, in)) {
            DEBUGMSGTL(("vlxext", "malformed datagram of %zd bytes dropped\n", n));
            return;
        }
        dispatch(in, from_port);
    } catch (const std::exception &e) {  // no exception may unwind into the daemon
        snmp_log(LOG_ERR, "vlxext: %s\n", e.what());
    }
}

// One datagram as the daemon's reading of the socket takes it.
void handle(const unsigned char *buf, ssize_t n, uint16_t from_port) {
    if (n >= 1 && buf[0] == WAIT_STATS_CODE) {
        send_datagram(from_port, encode_wait_counts());
        return;
    }
    take(buf, n, from_port);
}

// Datagrams a wait in the handler read before the reply it waited for:
// handled in the order they came, before anything read after them, once
// the handler has returned (at the next alarm, or the next reading of the
// socket, whichever comes first).
struct held_datagram {
    byte_vec bytes;
    uint16_t port;
};
std::deque<held_datagram> held;
unsigned int held_alarm = 0;

void held_due(unsigned int, void *) {
    held_alarm = 0;
    take_held_datagrams();
}

void hold(const unsigned char *buf, ssize_t n, uint16_t from_port) {
    held.push_back(held_datagram{byte_vec(buf, buf + n), from_port});
    if (!held_alarm) held_alarm = snmp_alarm_register_hr(timeval{0, 1}, 0, held_due, nullptr);
}

void readable(int fd, void *) {
    take_held_datagrams();
    // A bounded number per call, so a flood cannot hold the daemon; the rest
    // are read when the daemon next looks at the socket.
    constexpr int PER_CALL = 64;
    unsigned char buf[EXT_RECV_BUFFER];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    for (int i = 0; i < PER_CALL; ++i) {
        sockaddr_in from{};
        iovec iov{buf, sizeof buf};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // EAGAIN: nothing more for now
        }
        // The Peer Managers run on this machine; nobody else may register.
        if (!from_loopback(from)) {
            DEBUGMSGTL(("vlxext", "datagram from %s ignored\n", inet_ntoa(from.sin_addr)));
            continue;
        }
        if (n >= 1 && buf[0] == EXT_REPLY) {
            ++wait_counts().replies_woken;
            wait_counts().wake_ns += ns_since_arrival(msg);
        }
        handle(buf, n, ntohs(from.sin_port));
    }
}

}  // namespace

void take_held_datagrams() {
    while (!held.empty()) {
        held_datagram d = std::move(held.front());
        held.pop_front();
        try {
            handle(d.bytes.data(), static_cast<ssize_t>(d.bytes.size()), d.port);
        } catch (const std::exception &e) {  // no exception may unwind into the daemon
            snmp_log(LOG_ERR, "vlxext: %s\n", e.what());
        }
    }
}

bool open_socket(uint32_t base) {
    if (base == 0 || base > 65535) {
        snmp_log(LOG_ERR, "vlxext: base port %u is not a port\n", base);
        return false;
    }
    sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock < 0) {
        snmp_log(LOG_ERR, "vlxext: socket: %s\n", strerror(errno));
        return false;
    }
    sockaddr_in a = loopback_address(static_cast<uint16_t>(base));
    if (bind(sock, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        snmp_log(LOG_ERR, "vlxext: cannot bind 127.0.0.1:%u: %s\n", base, strerror(errno));
        close(sock);
        sock = -1;
        return false;
    }
    // Arrival stamps tell how long the replies snmpd slept for waited to be read.
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    register_readfd(sock, readable, nullptr);
    return true;
}

void close_socket() {
    held.clear();
    if (held_alarm) snmp_alarm_unregister(held_alarm);
    held_alarm = 0;
    if (sock < 0) return;
    unregister_readfd(sock);
    close(sock);
    sock = -1;
}

await_end await_replies(uint16_t port, const std::function<bool()> &done, std::chrono::steady_clock::time_point until,
                      bool *off_cpu) {
    unsigned char buf[EXT_RECV_BUFFER];
    // The Peer Manager may have been woken on this CPU: the pace lets it
    // run. Kept off the CPU for a while, snmpd leaves the request delegated.
    wait_pacer pace(until, off_cpu);
    while (!done()) {
        // A datagram held earlier comes before anything still in the socket.
        if (sock < 0 || !held.empty()) return await_end::OTHER_FIRST;
        // Only this Peer Manager's replies are handled here; anything else
        // is held for the daemon's own turn, and the wait ends.
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        ssize_t n = recvfrom(sock, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &from_len);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return await_end::OTHER_FIRST;
            if (!pace.again()) return await_end::TIME_UP;
            continue;
        }
        if (!from_loopback(from)) {
            DEBUGMSGTL(("vlxext", "datagram from %s ignored\n", inet_ntoa(from.sin_addr)));
            continue;
        }
        if (ntohs(from.sin_port) != port || n < 1 || buf[0] != EXT_REPLY) {
            hold(buf, n, ntohs(from.sin_port));
            return await_end::OTHER_FIRST;
        }
        take(buf, n, port);
    }
    return await_end::DONE;
}

bool send_datagram(uint16_t port, const byte_vec &datagram) {
    if (sock < 0) return false;
    sockaddr_in to = loopback_address(port);
    for (int attempt = 0; attempt < 10; ++attempt) {
        ssize_t n = sendto(sock, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        if (n == static_cast<ssize_t>(datagram.size())) return true;
        if (n < 0 && errno != EINTR && errno != EAGAIN && errno != ENOBUFS) break;
    }
    DEBUGMSGTL(("vlxext", "sendto port %u failed: %s\n", port, strerror(errno)));
    return false;
}

}  // namespace ext

#include "extension/socket.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/fd_event_manager.h>

#include <arpa/inet.h>
#include <sched.h>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback.h"
#include "extension/peers.h"
#include "extension/stats.h"

namespace ext {

namespace {

int sock = -1;

// A gap this long between two looks at the socket: snmpd lost its CPU.
constexpr std::chrono::microseconds OFF_CPU{25};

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

void readable(int fd, void *) {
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
        if (n >= 1 && buf[0] == WAIT_STATS_CODE) {
            send_datagram(ntohs(from.sin_port), encode_wait_counts());
            continue;
        }
        if (n >= 1 && buf[0] == EXT_REPLY) {
            ++wait_counts().replies_woken;
            wait_counts().wake_ns += ns_since_arrival(msg);
        }
        take(buf, n, ntohs(from.sin_port));
    }
}

}  // namespace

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
    if (sock < 0) return;
    unregister_readfd(sock);
    close(sock);
    sock = -1;
}

await_end await_replies(uint16_t port, const std::function<bool()> &done, std::chrono::steady_clock::time_point until,
                      bool *off_cpu) {
    unsigned char buf[EXT_RECV_BUFFER];
    *off_cpu = false;
    while (!done()) {
        if (sock < 0) return await_end::OTHER_FIRST;
        // Look before taking: only this Peer Manager's replies are taken here.
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        ssize_t n = recvfrom(sock, buf, sizeof buf, MSG_DONTWAIT | MSG_PEEK, reinterpret_cast<sockaddr *>(&from),
                             &from_len);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return await_end::OTHER_FIRST;
            auto now = std::chrono::steady_clock::now();
            if (now >= until) return await_end::TIME_UP;
            // The Peer Manager may have been woken on this CPU: let it run.
            // Having been off the CPU for a while means others want it: one
            // more look, then leave the request delegated.
            sched_yield();
            auto back = std::chrono::steady_clock::now();
            if (back - now > OFF_CPU) {
                until = back;
                *off_cpu = true;
            }
            continue;
        }
        bool stranger = !from_loopback(from);
        if (!stranger && (ntohs(from.sin_port) != port || n < 1 || buf[0] != EXT_REPLY)) return await_end::OTHER_FIRST;
        recv(sock, nullptr, 0, MSG_DONTWAIT);  // takes the datagram looked at
        if (stranger) DEBUGMSGTL(("vlxext", "datagram from %s ignored\n", inet_ntoa(from.sin_addr)));
        else take(buf, n, port);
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

/*
 * Owns the process's one UDP socket and does all sending and receiving on it. ext_hold_port has to
 * succeed first, since it stores the descriptor that the other calls use. Requests then come in
 * through ext_receive, which blocks, or ext_receive_before, which looks repeatedly until a
 * deadline, and answers go out through ext_reply and ext_send to the base port. The reply record
 * is shared and unlocked, so replies must come from one thread.
 */
#include "peer/ext/datagram.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "common/vlxconf.h"
#include "loopback.h"
#include "wait_pacer.h"
#include "wait_stats.h"

namespace {

constexpr int SEND_ATTEMPTS = 10;
constexpr unsigned BIND_RETRY_SECONDS = 1;

// The one socket, bound once and kept until the process ends.
struct socket_holder {
    int fd = -1;
    ~socket_holder() {
        if (fd >= 0) close(fd);
    }
};
socket_holder ext_socket;

// Only the receiver thread builds replies.
ext_datagram reply_record;

}  // namespace

uint16_t ext_own_port(uint32_t first_group) {
    // The sum is cut to 16 bits: base 65000 with group 1000 gives 66000, which becomes port 464.
    return static_cast<uint16_t>(read_socket_base() + first_group);
}

int ext_open_socket(uint32_t first_group) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in me = loopback_address(ext_own_port(first_group));
    if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(&me), sizeof me) != 0) {
        // close may change errno, and the caller reports the reason for the failed bind, so it is
        // saved across the call.
        int err = errno;
        if (s >= 0) close(s);
        errno = err;
        return 0;
    }
    // Arrival stamps tell how long a request waited for the receiver to wake.
    int on = 1;
    // The result is not checked: without stamps ns_since_arrival finds none and the wait is
    // counted as 0.
    setsockopt(s, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    ext_socket.fd = s;
    return 1;
}

void ext_hold_port(uint32_t first_group) {
    for (bool logged = false; !ext_open_socket(first_group); logged = true) {
        if (!logged)
            log_printf(stderr, "bind() failed!, errno = %d, sin_port=%d\n", errno, htons(ext_own_port(first_group)));
        sleep(BIND_RETRY_SECONDS);
    }
}

void ext_send(const ext_datagram *dg) {
    sockaddr_in to = loopback_address(static_cast<uint16_t>(read_socket_base()));
    for (int i = 0; i < SEND_ATTEMPTS; ++i) {
        // A failed attempt is repeated at once, without a pause; after the tenth the datagram is
        // dropped and the caller is not told.
        if (sendto(ext_socket.fd, dg, sizeof *dg, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) ==
            static_cast<ssize_t>(sizeof *dg))
            return;
    }
    log_printf(stderr, "sendto() failed\n");
}

int ext_reply(const uint32_t *oid, uint32_t oid_len, uint32_t value_type, int32_t integer,
              const unsigned char *data, uint32_t data_len) {
    ext_datagram &r = reply_record;
    // The whole record is sent whatever its contents, so clearing it keeps bytes of the previous
    // reply out of this one.
    r = ext_datagram{};
    r.code = EXT_REPLY;
    if (oid_len > EXT_MAX_OID) oid_len = EXT_MAX_OID;
    if (oid && oid_len) std::memcpy(r.v.oid, oid, oid_len * sizeof r.v.oid[0]);
    r.v.oid_len = oid && oid_len ? oid_len : 0;
    // The error reply carries in `integer` why a SET failed.
    if (value_type == EXT_VAL_INTEGER || value_type == EXT_VAL_COUNTER || value_type == EXT_VAL_ERROR) {
        r.v.integer = integer;
    } else {
        if (data_len > EXT_MAX_DATA) data_len = EXT_MAX_DATA;
        // With null data the field stays zeroed while data_len still goes out, so the receiver
        // sees that many zero bytes.
        if (data) std::memcpy(r.v.data, data, data_len);
    }
    r.v.data_len = data_len;
    r.v.value_type = value_type;
    ext_send(&r);
    return 1;
}

void ext_send_to(const void *data, size_t len, const sockaddr_in &to) {
    sendto(ext_socket.fd, data, len, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

ssize_t ext_receive(void *buf, size_t len, sockaddr_in *from, socklen_t *from_len, uint64_t *waited_ns) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    iovec iov{buf, len};
    msghdr msg{};
    msg.msg_name = from;
    msg.msg_namelen = *from_len;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(ext_socket.fd, &msg, 0);
    *from_len = msg.msg_namelen;
    *waited_ns = n < 0 ? 0 : ns_since_arrival(msg);
    return n;
}

ssize_t ext_receive_before(void *buf, size_t len, sockaddr_in *from, socklen_t *from_len,
                           std::chrono::steady_clock::time_point until, bool *off_cpu) {
    // recvfrom overwrites *from_len with the sender's address length, so the full room is put back
    // before each look.
    const socklen_t room = *from_len;
    // Kept off the CPU for a while, the receiver sleeps instead: that gets
    // the CPU back sooner when a request comes.
    wait_pacer pace(until, off_cpu);
    for (;;) {
        *from_len = room;
        // The first look comes before the deadline is checked, so a datagram already queued is
        // taken even when `until` has passed.
        ssize_t n = recvfrom(ext_socket.fd, buf, len, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(from), from_len);
        const bool nothing = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        if (nothing && pace.again()) continue;
        // An interrupted look may have left EINTR, and the pacer's calls may change errno;
        // ext_receive_loop knows a wait that ran out only by EAGAIN.
        if (nothing) errno = EAGAIN;
        return n;
    }
}

/*
 * Registers the process's MIB groups with the extension and answers its requests over one UDP
 * socket. The first ext_register fills ext_client, retries ext_open_socket until the port is bound
 * and the receiver thread runs, sends one registration per group, and then never returns. Later
 * calls reuse the kept name and groups and do return. ext_reply fills a shared, unlocked record,
 * so only one thread may build replies.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "peer/conf.h"
#include "peer/ext_state.h"

ext_client_state ext_client;

namespace {

constexpr int SEND_ATTEMPTS = 10;
constexpr unsigned BIND_RETRY_SECONDS = 1;

// Only the receiver thread builds replies.
ext_datagram reply_record;

}  // namespace

uint16_t ext_own_port(uint32_t first_group) {
    // Addition wraps at 16 bits, so a base of 65530 with group 10 gives 65540 and hence port 4.
    return static_cast<uint16_t>(read_socket_base() + first_group);
}

void ext_send(const ext_datagram *dg) {
    sockaddr_in to = loopback_address(static_cast<uint16_t>(read_socket_base()));
    for (int i = 0; i < SEND_ATTEMPTS; ++i) {
        if (sendto(ext_client.sock, dg, sizeof *dg, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) ==
            static_cast<ssize_t>(sizeof *dg))
            return;
    }
    log_printf(stderr, "sendto() failed\n");
}

int ext_open_socket() {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in me = loopback_address(ext_own_port(ext_client.first_group));
    if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(&me), sizeof me) != 0) {
        int err = errno;
        if (s >= 0) close(s);
        errno = err;
        return 0;
    }
    // Stored before the thread is created, so that the receiver finds the socket in place from its
    // first read.
    ext_client.sock = s;
    pthread_t t;
    if (int rc = pthread_create(&t, nullptr, ext_receive_loop, nullptr); rc != 0) {
        log_printf(stderr, "pthread_create (ext_receive_loop) call failed\n");
        // The port is given up again, or the caller's next attempt could not bind it.
        close(s);
        ext_client.sock = -1;
        // pthread_create returns its error instead of setting errno, and ext_register logs errno
        // for either kind of failure.
        errno = rc;
        return 0;
    }
    pthread_detach(t);
    return 1;
}

int ext_register(const char *name, const uint32_t *groups, ext_request_fn callback) {
    bool first = !ext_client.set_up.load();
    // A call without a name before the first round is marked done sends nothing, yet gives 1.
    if (first && !name) return 1;
    if (first) {
        std::snprintf(ext_client.name, sizeof ext_client.name, "%s", name);
        int n = 0;
        // Groups beyond EXT_MAX_GROUPS are left out. The terminator then lands at index
        // EXT_MAX_GROUPS, so the array needs one slot more than that.
        for (; groups && groups[n] && n < EXT_MAX_GROUPS; ++n) ext_client.groups[n] = groups[n];
        ext_client.groups[n] = 0;
        // Has to be set before ext_open_socket, which derives the port to bind from it.
        ext_client.first_group = ext_client.groups[0];
        ext_client.callback = callback;
        ext_client.pid = static_cast<uint32_t>(getpid());
        // Registrations name our port, so they wait until we hold it: while
        // another process has it (an earlier Peer Manager still shutting
        // down, or anyone else) the extension would send our requests there.
        for (bool logged = false; !ext_open_socket(); logged = true) {
            if (!logged)
                log_printf(stderr, "bind() failed!, errno = %d, sin_port=%d\n", errno,
                           htons(ext_own_port(ext_client.first_group)));
            sleep(BIND_RETRY_SECONDS);
        }
    }
    for (const uint32_t *g = ext_client.groups; *g; ++g) {
        ext_datagram dg{};
        dg.code = EXT_REGISTER;
        std::memcpy(dg.reg.name, ext_client.name, sizeof dg.reg.name);
        dg.reg.port = ext_own_port(ext_client.first_group);
        dg.reg.group = *g;
        dg.reg.pid = ext_client.pid;
        ext_send(&dg);
    }
    if (first) {
        // Set only after every registration was sent; from here on calls with null arguments get
        // past the check at the top and send the kept list.
        ext_client.set_up = true;
        // Every signal is blocked in this thread, so this sleeps until the process ends.
        for (;;) pause();
    }
    return 1;
}

int ext_unregister(const uint32_t *groups) {
    for (const uint32_t *g = groups; g && *g; ++g) {
        ext_datagram dg{};
        dg.code = EXT_UNREGISTER;
        // An unregistration carries its group in the kind field, unlike a registration, which has
        // a field of its own for it.
        dg.v.kind = *g;
        ext_send(&dg);
    }
    return 1;
}

int ext_reply(const uint32_t *oid, uint32_t oid_len, uint32_t value_type, int32_t integer,
              const unsigned char *data, uint32_t data_len) {
    ext_datagram &r = reply_record;
    r = ext_datagram{};
    r.code = EXT_REPLY;
    if (oid_len > EXT_MAX_OID) oid_len = EXT_MAX_OID;
    if (oid && oid_len) std::memcpy(r.v.oid, oid, oid_len * sizeof r.v.oid[0]);
    // A null oid gives length 0 whatever oid_len says, so the length never covers elements that
    // were not copied.
    r.v.oid_len = oid && oid_len ? oid_len : 0;
    if (value_type == EXT_VAL_INTEGER || value_type == EXT_VAL_COUNTER) {
        r.v.integer = integer;
    } else {
        // Longer data is cut to the field, and the cut length is the one sent.
        if (data_len > EXT_MAX_DATA) data_len = EXT_MAX_DATA;
        if (data) std::memcpy(r.v.data, data, data_len);
    }
    r.v.data_len = data_len;
    r.v.value_type = value_type;
    ext_send(&r);
    return 1;
}

#include "peer/ext/registration.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "ext_datagram.h"
#include "peer/ext/datagram.h"

namespace {

constexpr int EXT_MAX_GROUPS = 16;

// Written once by the registration thread before the receiver starts, read
// afterwards.
struct client_state {
    bool kept = false;
    uint32_t first_group = 0;
    ext_request_fn callback = nullptr;
    char name[EXT_NAME_LEN] = {};
    uint32_t groups[EXT_MAX_GROUPS + 1] = {};  // zero-terminated
    uint32_t pid = 0;
    std::atomic<bool> set_up{false};  // the first round of registrations went out
};
client_state client;

}  // namespace

void ext_client_setup(const char *name, const uint32_t *groups, ext_request_fn callback) {
    std::snprintf(client.name, sizeof client.name, "%s", name);
    int n = 0;
    for (; groups && groups[n] && n < EXT_MAX_GROUPS; ++n) client.groups[n] = groups[n];
    client.groups[n] = 0;
    client.first_group = client.groups[0];
    client.callback = callback;
    client.pid = static_cast<uint32_t>(getpid());
    client.kept = true;
    ext_hold_port(client.first_group);
}

ext_request_fn ext_request_callback() { return client.callback; }

int ext_register(const char *name, const uint32_t *groups, ext_request_fn callback) {
    bool first = !client.set_up.load();
    // Without a name only a client already set up can register: the
    // extension's request to register again may come while the first round
    // is still going out, after its groups were unregistered.
    if (!client.kept && !name) return 1;
    if (!client.kept) ext_client_setup(name, groups, callback);
    for (const uint32_t *g = client.groups; *g; ++g) {
        ext_datagram dg{};
        dg.code = EXT_REGISTER;
        std::memcpy(dg.reg.name, client.name, sizeof dg.reg.name);
        dg.reg.port = ext_own_port(client.first_group);
        dg.reg.group = *g;
        dg.reg.pid = client.pid;
        ext_send(&dg);
    }
    if (first) client.set_up = true;
    return 1;
}

int ext_unregister(const uint32_t *groups) {
    for (const uint32_t *g = groups; g && *g; ++g) {
        ext_datagram dg{};
        dg.code = EXT_UNREGISTER;
        dg.v.kind = *g;
        ext_send(&dg);
    }
    return 1;
}

void ext_reregister() {
    ext_unregister(client.groups);
    ext_register(nullptr, nullptr, nullptr);
}

/*
 * Registers and withdraws the served MIB groups from one id list, built at compile time out of
 * mib_group_table. The registered flag ties the two calls together: a withdrawal without a
 * registration before it does nothing.
 */
#include "peer/subtrees.h"

#include <unistd.h>

#include <atomic>

#include "family.h"
#include "peer/ext/registration.h"
#include "peer/request.h"

namespace {

constexpr size_t GROUP_COUNT = sizeof mib_group_table / sizeof mib_group_table[0];

struct group_list {
    // The extra element stays 0 and ends the list.
    uint32_t ids[GROUP_COUNT + 1] = {};
    constexpr group_list() {
        for (size_t i = 0; i < GROUP_COUNT; ++i) ids[i] = static_cast<uint32_t>(mib_group_table[i].group);
    }
};
constexpr group_list served{};

std::atomic<bool> registered{false};

}  // namespace

const uint32_t *served_groups() { return served.ids; }

int register_subtrees() {
    // Set before the call, so a shutdown arriving while ext_register runs still withdraws the
    // groups.
    registered = true;
    return ext_register(PEER_MBOX_NAME, served.ids, RequestReceived);
}

void unregister_subtrees() {
    if (!registered.exchange(false)) return;
    for (const uint32_t *g = served.ids; *g; ++g) {
        const uint32_t one[2] = {*g, 0};
        ext_unregister(one);
        // Whole seconds even when a signal cuts the sleep short.
        for (unsigned left = 1; left > 0;) left = sleep(left);
    }
}

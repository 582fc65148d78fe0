// The subtrees 1.3.6.1.4.1.32473.G registered in the daemon, one per MIB
// group a Peer Manager serves.
#pragma once

#include <cstdint>
#include <set>

#include "extension/wire.h"

struct netsnmp_handler_registration_s;
struct variable_list;

namespace ext {

struct subtree_group {
    uint32_t id = 0;
    oid_vec root;
    uint16_t port = 0;     // the Peer Manager serving the group
    bool serving = false;  // cleared by an unregistration
    netsnmp_handler_registration_s *reg = nullptr;
    // The daemon's requests (transaction ids) that have reached the subtree;
    // the subtree stays registered while one of them is still in progress.
    std::set<int> transactions;
};

// Serves group `id` for the Peer Manager at `port`, registering its subtree
// when it has none. False when the daemon refused the subtree, or another
// port serves the group.
bool serve_group(uint32_t id, uint16_t port);

// Stops serving group `id` when the Peer Manager at `port` serves it. Its
// requests are answered as "nothing here" from then on; the subtree itself
// is removed by reap_groups() once no request of the daemon holds it.
bool stop_group(uint32_t id, uint16_t port);

// The served group whose subtree holds the varbind's name; null when none does.
const subtree_group *served_group_of(const variable_list &vb);
// Called by the handler for each request that reaches a group.
void note_transaction(subtree_group &group, int transaction_id);

// Removes the subtrees of groups no longer served that no request holds.
// True while such a group is left.
bool reap_groups();

// Removes every subtree (the module is going away).
void remove_all_groups();

}  // namespace ext

/*
 * Keeps a table of groups by id in step with the subtrees registered in the daemon. serve_group
 * adds a group or revives a stopped one, while stop_group only clears its `serving` flag. Removal
 * is left to reap_groups, which drops a stopped group once its noted transactions have ended, so a
 * request in progress keeps the registration it is using.
 */
#include "extension/subtrees.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extension/handler.h"
#include "extension/reply.h"

namespace ext {

namespace {

std::map<uint32_t, std::unique_ptr<subtree_group>> &groups() {
    static std::map<uint32_t, std::unique_ptr<subtree_group>> g;
    return g;
}

// Drops the transactions the daemon has finished with.
void prune(subtree_group &g) {
    for (auto it = g.transactions.begin(); it != g.transactions.end();) {
        // SNMPERR_SUCCESS means the daemon still has the transaction, so its id stays.
        if (netsnmp_check_transaction_id(*it) == SNMPERR_SUCCESS) ++it;
        else it = g.transactions.erase(it);
    }
}

bool register_subtree(subtree_group &g) {
    std::vector<oid> root(g.root.begin(), g.root.end());
    std::string name = "vlxext." + std::to_string(g.id);
    netsnmp_handler_registration *reg = netsnmp_create_handler_registration(
        name.c_str(), group_handler, root.data(), root.size(), HANDLER_CAN_RWRITE);
    if (!reg) return false;
    // The registration keeps this raw pointer, so the group must stay at one address until it is
    // unregistered; the unique_ptr ensures that when serve_group moves it into the table.
    reg->handler->myvoid = &g;
    // On failure the library frees the registration itself.
    if (netsnmp_register_handler(reg) != MIB_REGISTERED_OK) {
        snmp_log(LOG_ERR, "vlxext: the subtree of group %u could not be registered\n", g.id);
        return false;
    }
    g.reg = reg;
    return true;
}

}  // namespace

bool serve_group(uint32_t id, uint16_t port) {
    auto &all = groups();
    auto it = all.find(id);
    if (it == all.end()) {
        auto g = std::make_unique<subtree_group>();
        g->id = id;
        g->root = group_root(id);
        g->port = port;
        g->serving = true;
        if (!register_subtree(*g)) return false;
        all.emplace(id, std::move(g));
        return true;
    }
    subtree_group &g = *it->second;
    // A live registration is never taken over from another port.
    if (g.serving && g.port != port) return false;
    // Reached when the same port registers again, or when the group was stopped but not yet
    // reaped: its subtree is still registered, so only the port and the flag need setting.
    g.port = port;
    g.serving = true;
    return true;
}

bool stop_group(uint32_t id, uint16_t port) {
    auto it = groups().find(id);
    if (it == groups().end() || !it->second->serving || it->second->port != port) return false;
    it->second->serving = false;
    return true;
}

const subtree_group *served_group_of(const variable_list &vb) {
    const oid *name = vb.name;
    const size_t len = vb.name_length;
    static const oid_vec enterprise = [] {
        oid_vec root = group_root(0);
        root.pop_back();
        return root;
    }();
    // A name needs at least eight sub-identifiers, the seven of the prefix and the group's id,
    // before the id can be read below.
    if (len <= enterprise.size() || !std::equal(enterprise.begin(), enterprise.end(), name)) return nullptr;
    auto it = groups().find(static_cast<uint32_t>(name[enterprise.size()]));
    // The lookup key is cut to 32 bits, so a sub-identifier of 4294967301 would find group 5;
    // comparing the full value rejects it.
    if (it == groups().end() || !it->second->serving || name[enterprise.size()] != it->first) return nullptr;
    return it->second.get();
}

void note_transaction(subtree_group &group, int transaction_id) {
    constexpr size_t PRUNE_ABOVE = 64;
    // Finished ids are cleared out only once more than 64 have gathered, which spares a scan on
    // each request.
    if (group.transactions.size() > PRUNE_ABOVE) prune(group);
    group.transactions.insert(transaction_id);
}

bool reap_groups() {
    bool left = false;
    auto &all = groups();
    for (auto it = all.begin(); it != all.end();) {
        subtree_group &g = *it->second;
        if (g.serving) {
            ++it;
            continue;
        }
        prune(g);
        if (!g.transactions.empty()) {
            left = true;
            ++it;
            continue;
        }
        // Unregistering comes before erasing, since the registration points at the group that
        // erase destroys.
        netsnmp_unregister_handler(g.reg);
        it = all.erase(it);
    }
    return left;
}

void remove_all_groups() {
    for (auto &[id, g] : groups()) netsnmp_unregister_handler(g->reg);
    groups().clear();
}

}  // namespace ext

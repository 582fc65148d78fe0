// A build family as the chain launcher sees it: the constants of
// include/family.h, gathered once per family so that one program can start
// both families' Peer Managers beside one snmpd.
#pragma once

#include <span>
#include <string>

struct chain_family {
    const char *name;            // "server" or "storage"
    const char *registry_root;   // under the root
    const char *queue_key_path;  // under the root; the queue's ftok path
    int queue_project;
    const char *peer_name;       // the Peer Manager's program name
    const char *peer_program;    // the Peer Manager this build made
    unsigned enterprise;         // the groups are under 1.3.6.1.4.1.<enterprise>
    std::span<const int> groups; // in the family's order

    // The System V key of the family's queue under `root` (-1 without the key path).
    int queue_key(const std::string &root) const;
};

extern const chain_family chain_server_family;
extern const chain_family chain_storage_family;
inline const chain_family *const chain_families[] = {&chain_server_family, &chain_storage_family};

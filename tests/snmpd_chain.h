// snmpd with our module and this family's Peer Manager program under one
// private root: the Peer Manager registered with the module and the family
// queue open, for tests that run agents in the whole chain.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>

#include "family.h"
#include "peer_harness.h"
#include "registry_files.h"
#include "snmp/snmpd.h"

struct snmpd_chain {
    std::unique_ptr<snmptest::Snmpd> snmpd;
    std::unique_ptr<peer_process> peer;
    std::unique_ptr<queue_agent> agents;

    // Starts both; the Peer Manager counts as registered once a GET of a
    // made-up object of `group` reaches it. Use with ASSERT_NO_FATAL_FAILURE.
    void start(const scoped_root &root, uint16_t base, int group) {
        root.make_dir(REGISTRY_ROOT);
        snmptest::SnmpdOptions o;
        o.vlx_root = root.dir();
        o.base_port = base;
        snmpd = std::make_unique<snmptest::Snmpd>(o);
        peer = std::make_unique<peer_process>(root);
        agents = std::make_unique<queue_agent>(root);
        ASSERT_TRUE(peer->start());
        ASSERT_TRUE(snmpd->wait_served(snmptest::parse_oid(made_up_oid(group, 1)), true, 10000))
            << peer->err() << snmpd->log();
        ASSERT_TRUE(agents->open());
    }
    // Kills the Peer Manager and removes its queue (stop the agents first).
    void stop() {
        if (peer) {
            peer->signal(SIGKILL);
            peer->wait_exit(std::chrono::seconds(5));
        }
        if (agents) agents->remove_queue();
    }
};

// The machine's snmpd with our module on a private loopback port and this
// family's Peer Manager program, under one private root: the road from an
// SNMP manager to the agents' registry files, for tests that add agents.
// snmpd is started as the demo's chain launcher starts it (chain/chain_snmpd.h).
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "chain/chain_snmpd.h"
#include "family.h"
#include "fake_mail.h"
#include "peer_harness.h"
#include "registry_files.h"
#include "snmp/client.h"
#include "snmp/snmpd.h"

class SnmpdChainTest : public testing::Test {
protected:
    std::unique_ptr<scoped_root> root = make_queue_root();
    uint16_t base = pick_base_port();
    std::unique_ptr<snmptest::Snmpd> snmpd;
    std::unique_ptr<peer_process> peer;
    std::unique_ptr<queue_agent> agents;
    // Lines the Peer Manager finds in its configuration file besides the base port.
    std::string peer_conf;

    // snmpd with the module, then the Peer Manager, registered once a GET
    // of its first group's revision reaches it; the queue opened here.
    // `before_peer` runs between the two (settings that name snmpd's port).
    void start_chain(const std::function<void()> &before_peer = nullptr) {
        using namespace std::chrono_literals;
        root->make_dir(REGISTRY_ROOT);
        snmpd = start_chain_snmpd(root->dir(), base);
        if (!peer_conf.empty()) std::ofstream(root->path("/opt/varnel/vlx.conf"), std::ios::app) << peer_conf;
        if (before_peer) before_peer();
        peer = std::make_unique<peer_process>(*root);
        agents = std::make_unique<queue_agent>(*root);
        ASSERT_TRUE(peer->start());
        ASSERT_TRUE(wait_group_served(*snmpd, VARNEL_ENTERPRISE, mib_group_table[0].group))
            << peer->err() << snmpd->log();
        ASSERT_TRUE(agents->open());
    }

    // start_chain with the Peer Manager's traps going to `sink_address` and
    // to the fake trap mail command, and the private snmpd as the local
    // daemon it asks for sysName.
    void start_chain_with_traps(const std::string &sink_address) {
        install_fake_mail(root->dir());
        peer_conf += "trapemail " + root->dir() + "/bin/mailx -s trap root\n";
        start_chain([this, sink_address] {
            root->write("/snmpconf/snmpd.conf", "trapsink " + sink_address + "\n");
            root->write("/snmpconf/snmp.conf", "defaultPort " + std::to_string(snmpd->port()) + "\n");
            setenv("SNMPCONFPATH", (root->dir() + "/snmpconf").c_str(), 1);
        });
    }

    void TearDown() override {
        using namespace std::chrono_literals;
        if (peer) {
            peer->signal(SIGKILL);
            peer->wait_exit(5s);
        }
        if (agents) agents->remove_queue();
    }

    // The error a refused snmpset reports ("wrongType", "commitFailed", ...);
    // empty when the set went through.
    static std::string set_error(const snmptest::ToolRun &r) {
        if (r.status == 0) return "";
        const std::string text = r.out + r.err;
        const size_t at = text.find("Reason: ");
        if (at == std::string::npos) return text;
        const size_t from = at + 8;
        return text.substr(from, text.find_first_of(" \n", from) - from);
    }

    // A SET whose value is of a type the object does not take, as snmpset
    // is given it, and the item that object's file holds it in.
    struct other_type_set {
        const char *what;
        std::string oid;
        const char *type;  // snmpset's type letter
        const char *value;
        const char *object;  // registry name, also its catalogue kind
        const char *item;
    };
    // Each of `sets` is refused with wrongType and leaves the item in its
    // object's file and what a GET answers as they were.
    void expect_wrong_type(const std::vector<other_type_set> &sets) {
        for (const other_type_set &c : sets) {
            SCOPED_TRACE(c.what);
            const std::string stored = item_in_file(c.object, c.object, c.item);
            const std::string answered = tool("snmpget", {c.oid}).out;
            const snmptest::ToolRun r = tool("snmpset", {c.oid, c.type, c.value});
            EXPECT_EQ(set_error(r), "wrongType") << r.out << r.err;
            EXPECT_EQ(item_in_file(c.object, c.object, c.item), stored);
            EXPECT_EQ(tool("snmpget", {c.oid}).out, answered);
        }
    }

    // One of the machine's tools against the private snmpd (SNMPv2c, the
    // community "private" for snmpset, else "public").
    snmptest::ToolRun tool(const std::string &name, const std::vector<std::string> &args) {
        std::vector<std::string> argv = {name, "-v2c", "-c", name == "snmpset" ? "private" : "public",
                                         "-On", "-r0", "-t30", snmpd->address()};
        argv.insert(argv.end(), args.begin(), args.end());
        return snmptest::run_tool(argv);
    }
};

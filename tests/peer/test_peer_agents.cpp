// The Peer Manager program with real agents (the stub agent on the common
// agent main loop).
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <thread>

#include "family.h"
#include "peer_harness.h"

namespace {

std::string tagged(const char *what, const std::string &name) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s %s%15s\n", PEER_LOG_TAG, what, name.c_str());
    return buf;
}

bool wait_count(const peer_process &p, const std::string &text, size_t n, std::chrono::milliseconds timeout) {
    auto end = test_clock::now() + timeout;
    while (p.count_err(text) < n) {
        if (test_clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A restarted agent is answered on its new mailbox: it connects, its
// disconnect is seen, and at the Peer Manager's end it is stopped. An agent
// that gets C_STOP drops its connection and at once asks to connect again:
// that C_CONNECT waits unread on mailbox 1 until the queue goes.
TEST(FAMILY_SUITE(PeerWithAgents), RestartedAgentIsConnectedAndEveryAgentStopped) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    const std::string first = "agent-one", second = "agent-two", third = "agent-three";
    const std::string connect_first = tagged("Connect agent:     ", first);
    {
        stub_agent old(*rig.root, first);
        ASSERT_TRUE(wait_count(rig.peer, connect_first, 1, 10s)) << rig.peer.err() << old.log();
        old.signal(SIGKILL);  // ends without a disconnect
    }
    stub_agent again(*rig.root, first);
    ASSERT_TRUE(wait_count(rig.peer, connect_first, 2, 10s)) << rig.peer.err() << again.log();
    stub_agent other(*rig.root, second);
    stub_agent leaving(*rig.root, third);
    ASSERT_TRUE(wait_count(rig.peer, tagged("Connect agent:     ", second), 1, 10s)) << rig.peer.err();
    ASSERT_TRUE(wait_count(rig.peer, tagged("Connect agent:     ", third), 1, 10s)) << rig.peer.err();

    leaving.signal(SIGTERM);
    EXPECT_TRUE(wait_count(rig.peer, tagged("Disconnect agent:  ", third), 1, 10s)) << rig.peer.err();

    rig.peer.signal(SIGTERM);
    std::vector<int32_t> asking;
    for (auto end = test_clock::now() + 20s; rig.agents.queue_exists() && test_clock::now() < end;) {
        if (auto m = rig.agents.recv(PEER_MAIN_MBOX, 20ms); m && m->cmd == C_CONNECT) asking.push_back(m->from);
    }
    EXPECT_EQ(rig.peer.wait_exit(20s), 1);
    std::sort(asking.begin(), asking.end());
    std::vector<int32_t> stopped{again.pid(), other.pid()};
    std::sort(stopped.begin(), stopped.end());
    EXPECT_EQ(asking, stopped) << "the agents that got C_STOP";
    EXPECT_TRUE(again.running());
    EXPECT_TRUE(other.running());
}

}  // namespace

// In-process tests of the health modules' polls: the agent's start-up
// state on the simulated server, and the traps the modules raise, which
// arrive in a private queue in place of the Peer Manager's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "health_fixture.h"
#include "trap_inbox.h"

class HealthTrapTest : public HealthTest {
protected:
    using trap = received_trap;

    void SetUp() override {
        HealthTest::SetUp();
        inbox_ = std::make_unique<trap_inbox>();
        ASSERT_TRUE(inbox_->ready());
    }
    void TearDown() override {
        inbox_.reset();
        HealthTest::TearDown();
    }

    // The healthy server with `patch`, its devices opened and its driver
    // variables read, and health/health made, as the start-up leaves them.
    void start(const json &patch = json::object()) {
        healthy(patch);
        ASSERT_EQ(open_health_devices(), 0);
        get_driver_variables();
        ASSERT_EQ(health_init(), 0);
    }
    // The hardware changes between polls.
    void change(const json &patch) { healthy(patch); }
    // A fresh root, scenario and agent state for the next case of a table.
    void next_case() {
        TearDown();
        SetUp();
    }
    // A scenario fault of one request ("ioctl") or ROM function ("rom").
    static json fault(const char *node, const char *on, long what) {
        return {{"node", node}, {"on", on}, {on == std::string("rom") ? "function" : "request", what}};
    }

    // The traps raised since the last call, in their order.
    std::vector<trap> traps() { return inbox_->take(); }
    std::vector<int> trap_ids() {
        std::vector<int> ids;
        for (const trap &t : traps()) ids.push_back(t.id);
        return ids;
    }

private:
    std::unique_ptr<trap_inbox> inbox_;
};

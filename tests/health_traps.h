// In-process tests of the health modules' polls: the agent's start-up
// state on the simulated server, and the traps the modules raise. A
// private message queue stands in for the Peer Manager's, so each trap
// arrives there as the C_TRAP message the agent would send.
#pragma once

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/vipclib.h"
#include "health_fixture.h"

class HealthTrapTest : public HealthTest {
protected:
    struct trap {
        int id = 0;
        std::string object;        // carrier's name, or "NOOBJNEEDED"
        std::vector<int> items;    // the carrier's items that are variables
        std::string text;          // the caller's text, without "Trap-ID=...\n\n"
    };

    void SetUp() override {
        HealthTest::SetUp();
        qid_ = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
        ASSERT_NE(qid_, -1);
        peer_mbox = qid_;
        trap_state = 0;
    }
    void TearDown() override {
        peer_mbox = -1;
        if (qid_ != -1) msgctl(qid_, IPC_RMID, nullptr);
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
    std::vector<trap> traps() {
        std::vector<trap> out;
        for (;;) {
            mail_buffer<PEER_RECV_LIMIT> in;
            if (ipc_receive(PEER_MAIN_MBOX, in.msg(), PEER_RECV_LIMIT, 1) <= 0) break;
            const auto *t = reinterpret_cast<const trap_msg *>(in.payload());
            trap seen;
            seen.id = t->trap_id;
            seen.object = std::string(t->obj_name, strnlen(t->obj_name, sizeof t->obj_name));
            seen.items.assign(trap_items(t), trap_items(t) + t->var_count);
            seen.text = trap_text(t);
            const std::string head = "Trap-ID=" + std::to_string(seen.id) + "\n\n";
            if (seen.text.compare(0, head.size(), head) == 0) seen.text.erase(0, head.size());
            out.push_back(seen);
        }
        return out;
    }
    std::vector<int> trap_ids() {
        std::vector<int> ids;
        for (const trap &t : traps()) ids.push_back(t.id);
        return ids;
    }

private:
    int qid_ = -1;
};

// A private message queue in place of the Peer Manager's, so that each trap
// an agent's code raises in-process arrives there as the C_TRAP message the
// agent would send. While it exists, traps are enabled.
#pragma once

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstring>
#include <string>
#include <vector>

#include "agentmsg.h"
#include "common/agent.h"
#include "common/vipclib.h"
#include "mailpayload.h"

struct received_trap {
    int id = 0;
    std::string object;        // carrier's name, or "NOOBJNEEDED"
    std::vector<int> items;    // the carrier's items that are variables
    std::string text;          // the caller's text, without "Trap-ID=...\n\n"
};

class trap_inbox {
public:
    trap_inbox() {
        qid_ = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
        peer_mbox = qid_;
        trap_state = 0;
    }
    ~trap_inbox() {
        peer_mbox = -1;
        if (qid_ != -1) msgctl(qid_, IPC_RMID, nullptr);
    }
    trap_inbox(const trap_inbox &) = delete;
    trap_inbox &operator=(const trap_inbox &) = delete;
    bool ready() const { return qid_ != -1; }

    // The traps raised since the last call, in their order.
    std::vector<received_trap> take() {
        std::vector<received_trap> out;
        for (;;) {
            mail_buffer<PEER_RECV_LIMIT> in;
            if (ipc_receive(PEER_MAIN_MBOX, in.msg(), PEER_RECV_LIMIT, 1) <= 0) break;
            const auto *t = reinterpret_cast<const trap_msg *>(in.payload());
            received_trap seen;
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

private:
    int qid_ = -1;
};

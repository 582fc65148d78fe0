// The connected agents, in connect order (agent_list); the main thread's alone.
#pragma once

#include <cstdint>

#include "agentmsg.h"

constexpr int AGENT_NAME_MAX = 295;

struct peer_agent_entry {
    int32_t mbox;                    // the agent's process id
    char name[AGENT_NAME_MAX + 1];   // its program name
};

// Match function: 0 when `stored` has the program name `key`.
int compare_agent_name(const void *key, const void *stored);
// Records the sender of a C_CONNECT (received with `count` bytes) and answers C_ACK.
int do_connect(mail_msg *msg, int count);
// Forgets the sender of a C_DISCONNECT; no answer.
int do_disconnect(const mail_msg *msg, int count);
// Sends `code` to every connected agent and empties the list.
int broadcast_agents(int code);

// Plays the Peer Manager's side of the family queue for agent tests: a
// private VLX_ROOT with the queue created in it, a stand-in mail program,
// and an agent (the stub agent, or another agent program) started under
// that root with its log in a file.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "common/vipclib.h"
#include "mailpayload.h"
#include "queue_root.h"

// One received message.
struct peer_msg {
    int count = 0;   // counted bytes; 0 when none arrived in time
    mail_buffer<PEER_RECV_LIMIT> buf;
    mail_msg *msg() { return buf.msg(); }
    int cmd() { return buf.msg()->cmd; }
    int seq() { return buf.msg()->seq; }
    int from() { return buf.msg()->from; }
    // The payload as NUL-terminated text (program names).
    std::string text() { return reinterpret_cast<const char *>(buf.payload()); }
    const trap_msg *trap() { return reinterpret_cast<const trap_msg *>(buf.payload()); }
};

class AgentHarness : public QueueRoot {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the stub agent with these options and program name; the
    // command file is "<root>/commands" (-c), the log "<root>/agent.log".
    void start_agent(const std::vector<std::string> &options, const std::string &name = "stubagentd");
    // Starts the agent program `path` with argument vector `args` (args[0]
    // the name it runs under); standard output and error go to the log.
    void start_program(const std::string &path, const std::vector<std::string> &args);
    // Receives the next message for `mbox`, waiting up to `ms`.
    peer_msg receive(long mbox, int ms = 5000);
    // Waits for C_CONNECT and answers it with `answer`.
    peer_msg accept_connect(int answer = C_ACK, int ms = 5000);
    // Answers a request as the Peer Manager does: on its queue, to its
    // sender, with its sequence number.
    void answer(peer_msg &req, int code);
    // Sends a message to the agent from this process's mailbox; `count` 0
    // means header and payload.
    int send_agent(int cmd, const void *payload, int len, int seq, int count = 0);
    // Sends a request and waits for the reply with the same sequence
    // number: the reply's code, or 0 when none came.
    int request(int cmd, const void *payload = nullptr, int len = 0);
    // A set request (phase 1 or 2) for one item; the reply's code.
    int set(const std::string &obj, int item, int phase, const void *value, int len);
    int set_int(const std::string &obj, int item, int phase, int32_t v) { return set(obj, item, phase, &v, 4); }
    // Gives the stub commands (see the stub) and wakes it to run them.
    void command(const std::string &lines);
    // Waits for the agent's end: its exit status, or -1.
    int wait_exit(int ms = 5000);
    // The agent's log so far; waits until `needle` is in it.
    std::string agent_log();
    bool wait_log(const std::string &needle, int ms = 5000);
    // Path of an object file of the stub's group.
    std::string obj_path(const std::string &name);
    // One 32-bit item value from an object file (-1 when unreadable).
    int32_t file_int(const std::string &name, int item);
    // A text item from an object file ("?" when unreadable).
    std::string file_text(const std::string &name, int item);

    pid_t agent = -1;
    int seq = 1000;
};

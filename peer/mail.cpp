/*
 * Takes one message at a time and turns its code into an action. read_mail either waits for one
 * particular answer or lets mail_receive fetch a message and pass it to dispatch_mail, which
 * searches a table of codes for the handler. The handler's result travels back unchanged to the
 * caller, where 1 makes the main loop shut down and 0 lets it go on.
 */
#include "peer/mail.h"

#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "family.h"
#include "peer/agents.h"
#include "peer/badmail.h"
#include "peer/trapdispatch.h"

namespace {

// Toggled by C_DEBUG.
int debug_flag = 0;

// The payload as text, bounded by the received count.
const char *payload_text(mail_msg *msg, int count) {
    int len = count > MAIL_HDR_SIZE ? count - MAIL_HDR_SIZE : 0;
    char *text = reinterpret_cast<char *>(msg->payload);
    // The NUL lands on the sender's own or, without one, right behind the counted payload: five
    // unterminated bytes after the header write text[5].
    text[strnlen(text, len)] = '\0';
    return text;
}

int on_stop(mail_msg *, int) { return 1; }
int on_connect(mail_msg *m, int count) { do_connect(m, count); return 0; }
int on_disconnect(mail_msg *m, int count) { do_disconnect(m, count); return 0; }
int on_answer(mail_msg *m, int) { return m->cmd; }
int on_debug(mail_msg *, int) {
    // The complement flips between 0 and -1, so any nonzero value reads as on.
    debug_flag = ~debug_flag;
    log_printf(stderr, "read_mail: received DEBUG %s\n", debug_flag ? "on" : "off");
    std::fflush(stderr);
    return 0;
}
int on_reconnect(mail_msg *, int) {
    broadcast_agents(C_RECONNECT);
    // Ends the mail loop, so the agents are sent C_RECONNECT before the shutdown broadcasts
    // C_STOP.
    return 1;
}
int on_trap(mail_msg *m, int count) {
    do_trap(reinterpret_cast<const trap_msg *>(m->payload), count);
    return 0;
}
int on_dump(mail_msg *m, int count) { dump_object(payload_text(m, count)); return 0; }

struct mail_action {
    int32_t code;
    int (*act)(mail_msg *, int);
};
constexpr mail_action mail_actions[] = {
    {C_STOP, on_stop},           {C_CONNECT, on_connect}, {C_DISCONNECT, on_disconnect},
    {C_DEBUG, on_debug},         {C_ACK, on_answer},      {C_NACK, on_answer},
    {C_RECONNECT, on_reconnect}, {C_TRAP, on_trap},       {C_DUMP_OBJECT, on_dump},
};

}  // namespace

int dispatch_mail(mail_msg *msg, int count) {
    for (const mail_action &a : mail_actions)
        if (a.code == msg->cmd) return a.act(msg, count);
    // Any process that may write to the queue can send this: it must not
    // take the service down.
    if (first_bad_mail(bad_mail::unknown_code, msg->from, msg->cmd))
        log_printf(stderr, "%s: Unknown mail command: %d  (PEER3006)\n", PEER_PROG_NAME, msg->cmd);
    return 0;
}

int read_mail(int nowait, int awaited_code, int role, int awaited_seq) {
    if (awaited_code == C_ACK && !nowait) return mail_await_answer(role, awaited_seq);
    return mail_receive(nowait, role, dispatch_mail);
}

/*
 * Keeps one heap entry per connected program name. do_connect and do_disconnect both take the name
 * from the payload through payload_name and match it with compare_agent_name, so a name is looked
 * up in the same cut form it was stored in. The list owns its entries: one is freed at its
 * disconnect or in broadcast_agents, which takes the list apart as it sends. No lock guards
 * agent_list, so calls must not overlap.
 */
#include "peer/agents.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "common/vipclib.h"
#include "family.h"
#include "common/queue.h"
#include "peer/mailbox.h"

namespace {

queue_t agent_list = nullptr;

// The program name in the payload of a message received with `count` bytes,
// cut at the longest name an entry holds.
void payload_name(const mail_msg *msg, int count, char (&name)[AGENT_NAME_MAX + 1]) {
    // A message no longer than its header gives length 0 and so an empty name.
    int len = count > MAIL_HDR_SIZE ? count - MAIL_HDR_SIZE : 0;
    if (len > AGENT_NAME_MAX) len = AGENT_NAME_MAX;
    const char *text = reinterpret_cast<const char *>(msg->payload);
    // The text may lack a terminator: the search stops at len, and name has one byte more for the
    // zero.
    size_t n = strnlen(text, static_cast<size_t>(len));
    std::memcpy(name, text, n);
    name[n] = '\0';
}

}  // namespace

int compare_agent_name(const void *key, const void *stored) {
    return std::strcmp(static_cast<const char *>(key), static_cast<const peer_agent_entry *>(stored)->name);
}

int do_connect(mail_msg *msg, int count) {
    if (msg->from < 0) {
        char mbox[16];
        std::snprintf(mbox, sizeof mbox, "%d", msg->from);
        log_printf(stderr, "%s: do_connect: no available mbox: %s  (PEER4021)\n", PEER_PROG_NAME, mbox);
        return -1;
    }
    char name[AGENT_NAME_MAX + 1];
    payload_name(msg, count, name);
    auto *e = static_cast<peer_agent_entry *>(queue_find(&agent_list, name, compare_agent_name));
    if (!e) {
        e = static_cast<peer_agent_entry *>(std::calloc(1, sizeof(peer_agent_entry)));
        if (!e) return -1;
        std::memcpy(e->name, name, sizeof name);
        if (!queue_insert(&agent_list, e, Q_TAIL)) {
            std::free(e);
            return -1;
        }
    }
    // A restarted agent comes back with a new process id.
    e->mbox = msg->from;

    // The received message is reused as the reply, so the caller finds its sender, code and first
    // 4 payload bytes overwritten.
    msg->mtype = e->mbox;
    msg->from = PEER_MAIN_MBOX;
    msg->cmd = C_ACK;
    std::memset(msg->payload, 0, 4);  // the 4 bytes that travel behind a reply
    if (mail_send(msg, MAIL_HDR_SIZE) < 0) return -1;
    log_printf(stderr, "%s Connect agent:     %15s\n", PEER_LOG_TAG, e->name);
    return 0;
}

int do_disconnect(const mail_msg *msg, int count) {
    char name[AGENT_NAME_MAX + 1];
    payload_name(msg, count, name);
    if (void *e = queue_remove_match(&agent_list, name, compare_agent_name)) {
        log_printf(stderr, "%s Disconnect agent:  %15s\n", PEER_LOG_TAG, name);
        std::free(e);
    }
    return 0;
}

int broadcast_agents(int code) {
    while (auto *e = static_cast<peer_agent_entry *>(queue_remove(&agent_list, Q_HEAD))) {
        // do_connect refuses only negative senders; an entry with mailbox 0 is freed here without
        // a message.
        if (e->mbox > 0) {
            mail_msg msg[2] = {};  // header and the 4 bytes behind it, zeroed
            peer_send_msg(e->mbox, code, msg, MAIL_HDR_SIZE, 0, PEER_MAIN_MBOX);
        }
        std::free(e);
    }
    return 0;
}

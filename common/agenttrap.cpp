// Traps raised by an agent: sent to the Peer Manager while connected,
// otherwise mailed to root and kept for the next connect.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/agent.h"
#include "common/mail.h"
#include "common/paths.h"
#include "common/shell.h"
#include "common/vipclib.h"

namespace {

// One trap kept while unconnected: the whole message and its count.
struct pending_trap {
    int count;
    mail_msg *msg;
};

queue_t pending_traps = nullptr;

// The fixed mail command. Under a root directory other than "/" (a test
// root) the mail program is the one below that root, so tests never reach
// the real one.
std::string trap_mail_command() {
    const char *args = " -s 'VARNEL Agent Trap Alert' root";
    if (vlx_root().empty()) return std::string("/bin/mailx") + args;
    return shell_quote(vlx_path("/bin/mailx")) + args;
}

// Builds the C_TRAP message; its count is its size word. Null when it would
// exceed what the Peer Manager receives (it would stay at the head of the
// Peer Manager's mailbox for good) or when there is no memory.
mail_msg *build_trap(const mib_obj *obj, const int *items, int n, const char *text, int trap_id,
                     int *count) {
    int len = std::snprintf(nullptr, 0, "Trap-ID=%d\n\n%s", trap_id, text ? text : "");
    if (len < 0) return nullptr;
    bool long_form = obj && items && n > 0;
    int vars = long_form ? n : 0;
    if (vars > PEER_RECV_LIMIT / 4) return nullptr;
    int total = TRAP_COUNT_BASE + 4 * vars + len;
    if (total > PEER_RECV_LIMIT) return nullptr;
    auto *msg = static_cast<mail_msg *>(std::calloc(1, total));
    if (!msg) return nullptr;
    auto *t = reinterpret_cast<trap_msg *>(msg->payload);
    std::snprintf(t->obj_name, sizeof t->obj_name, "%s", obj ? obj->name : TRAP_NO_OBJECT);
    t->trap_id = trap_id;
    if (long_form) {
        std::memcpy(t->index, obj->index, sizeof t->index);
        t->index_len = obj->index_len;
        t->var_count = vars;
        std::memcpy(trap_items(t), items, sizeof(int32_t) * vars);
    }
    t->size = total;
    std::snprintf(reinterpret_cast<char *>(trap_items(t) + vars), len + 1, "Trap-ID=%d\n\n%s", trap_id,
                  text ? text : "");
    *count = total;
    return msg;
}

}  // namespace

int send_trap(mib_obj *obj, const int *items, int n, const char *text, int trap_id) {
    if (trap_state != 0) return 0;
    int count = 0;
    mail_msg *msg = build_trap(obj, items, n, text, trap_id, &count);
    if (!msg) return -1;
    if (peer_mbox != -1) {
        int rc = send_msg(peer_mbox, C_TRAP, msg, count, ipc_next_seq(), PEER_MAIN_MBOX);
        std::free(msg);
        return rc;
    }
    const auto *t = reinterpret_cast<const trap_msg *>(msg->payload);
    char *mail_text = make_mail_text(trap_text(t));
    if (!mail_text) {
        std::free(msg);
        return -1;
    }
    int rc = send_mail(trap_mail_command().c_str(), mail_text);
    std::free(mail_text);
    auto *entry = static_cast<pending_trap *>(std::malloc(sizeof(pending_trap)));
    if (entry) {
        entry->count = count;
        entry->msg = msg;
        if (queue_insert(&pending_traps, entry, Q_TAIL)) return rc;
        std::free(entry);
    }
    std::free(msg);
    return rc;
}

void send_pending_traps() {
    while (auto *entry = static_cast<pending_trap *>(queue_remove(&pending_traps, Q_HEAD))) {
        send_msg(peer_mbox, C_TRAP, entry->msg, entry->count, ipc_next_seq(), PEER_MAIN_MBOX);
        std::free(entry->msg);
        std::free(entry);
    }
}

int pending_trap_count() {
    int n = 0;
    if (queue_node *head = pending_traps) {
        queue_node *node = head;
        do {
            ++n;
            node = node->next;
        } while (node != head);
    }
    return n;
}

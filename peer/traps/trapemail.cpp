/*
 * Holds the mail commands as heap-allocated entries in one queue and runs through them for each
 * text to be mailed. parse_trapemail passes the reader a callback that appends each command
 * through add_alarm_entry. Reading again adds to the entries already there; only
 * clear_alarm_entries removes them.
 */
#include "peer/traps/trapemail.h"

#include <cstdio>
#include <cstdlib>

#include "common/log.h"
#include "common/mail.h"
#include "common/queue.h"
#include "common/vlxconf.h"

namespace {

// The commands in file order, filled once at start-up.
queue_t alarm_Q = nullptr;

}  // namespace

int add_alarm_entry(char key, const char *text) {
    auto *e = static_cast<alarm_entry *>(std::calloc(1, sizeof(alarm_entry)));
    if (!e) {
        log_printf(stderr, "Can't malloc space: %d bytes\n", static_cast<int>(sizeof(alarm_entry)));
        return -1;
    }
    e->key = key;
    // A command longer than 511 bytes is cut to fit and still NUL-terminated.
    std::snprintf(e->text, sizeof e->text, "%s", text);
    // The queue owns the entry only once it is inserted; until then it is freed here.
    if (!queue_insert(&alarm_Q, e, Q_TAIL)) {
        log_printf(stderr, "Can't insert on alarm_Q\n");
        std::free(e);
        return -1;
    }
    return 0;
}

int parse_trapemail(const char *path) {
    return read_trapemail_commands(path, [](const char *command) {
        return add_alarm_entry(ALARM_KEY_MAIL, command) == 0;
    });
}

int read_agents_config(const char *path) {
    // The result is dropped, so an unreadable file does not stop the start-up.
    parse_trapemail(path);
    return 0;
}

int send_trap_mail(const char *text) {
    queue_node *cursor = alarm_Q;
    while (auto *e = static_cast<const alarm_entry *>(queue_get(&alarm_Q, &cursor, 3))) {
        if (e->key != ALARM_KEY_MAIL) continue;
        if (send_mail(e->text, text) != 0) return -1;
    }
    return 0;
}

std::vector<alarm_entry> alarm_entries() {
    std::vector<alarm_entry> out;
    queue_node *cursor = alarm_Q;
    while (auto *e = static_cast<const alarm_entry *>(queue_get(&alarm_Q, &cursor, 3))) out.push_back(*e);
    return out;
}

void clear_alarm_entries() {
    while (void *e = queue_remove(&alarm_Q, Q_HEAD)) std::free(e);
}

/*
 * Polls each controller for queued events, one read at a time, and raises the tree's changed flag
 * when an event calls for it; a failed read ends only that controller's turn.
 */
#include "agents/fibre/changes.h"

#include <vector>

#include "agents/fibre/commands.h"
#include "agents/fibre/rules.h"
#include "common/log.h"

int fca_list_check_changes(fca_list &list) {
    int first = 0;
    std::vector<uint8_t> reply;
    for (auto &host : list.hosts)
        for (auto &n : host.ctlrs) {
            int read = 0;
            for (; read < FCA_EVENTS_PER_SCAN; ++read) {
                if (const int rc = fca_command(&n.handle, FCA_CMD_READ_EVENT, 0, reply); rc != 0) {
                    if (first == 0) first = rc;
                    break;
                }
                const fca_event e = fca_parse_event(reply);
                if (e.empty()) break;
                if (fca_event_changes(e)) list.changed = 1;
            }
            // The count reaches the limit only when no break ended the loop, so a failed read or
            // an empty event logs nothing.
            if (read == FCA_EVENTS_PER_SCAN)
                log_printf(stderr, "Fibre channel array controller at %s: more than %d events, the rest next poll\n",
                           fca_node_path(n.handle.fd).c_str(), FCA_EVENTS_PER_SCAN);
        }
    return first;
}

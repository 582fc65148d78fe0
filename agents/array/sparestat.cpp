/*
 * Keeps a flat table of spare statuses in the shared state, one entry per slot, logical drive and
 * position, and sums up a position's state from it. The spare walk records a status first and asks
 * for the state afterwards. Searches are linear over the first spare_count entries, and entries
 * are not removed here.
 */
#include "agents/array/sparestat.h"

#include <cstdio>

#include "agents/array/state.h"
#include "common/log.h"

namespace {

constexpr int SPARE_REBUILDING = 17, SPARE_REBUILD_PENDING = 19, SPARE_IN_USE = 21;
constexpr int SPARE_BUILDING = 5, SPARE_ACTIVE = 6, SPARE_INACTIVE = 4;

spare_status_entry *find_entry(int slot, int ldrive, int position) {
    array_state &st = arx();
    for (int i = 0; i < st.spare_count; ++i) {
        spare_status_entry &e = st.spares[i];
        if (e.slot == slot && e.ldrive == ldrive && e.position == position) return &e;
    }
    return nullptr;
}

}  // namespace

void set_spare_status(int slot, int ldrive, int position, int status) {
    array_state &st = arx();
    if (spare_status_entry *e = find_entry(slot, ldrive, position)) {
        e->status = status;
        return;
    }
    // A full table still updates the triples it knows but drops a new one, for which
    // GetSpareStatus then logs its message.
    if (st.spare_count >= ARX_SPARE_ENTRIES) return;
    st.spares[st.spare_count++] = {slot, ldrive, position, status};
}

int GetSpareStatus(int slot, int ldrive, int position) {
    if (const spare_status_entry *e = find_entry(slot, ldrive, position)) return e->status;
    log_printf(stderr, "GetSpareStatus Error: slot %d logic drive id %d spare id %d \n", slot, ldrive, position);
    return -1;
}

int spare_state_of(int position) {
    const array_state &st = arx();
    bool active = false;
    for (int i = 0; i < st.spare_count; ++i) {
        const spare_status_entry &e = st.spares[i];
        if (e.position != position) continue;
        // One rebuilding entry settles the result at once, whereas "in use" has to wait until the
        // remaining entries are checked.
        if (e.status == SPARE_REBUILDING || e.status == SPARE_REBUILD_PENDING) return SPARE_BUILDING;
        if (e.status == SPARE_IN_USE) active = true;
    }
    return active ? SPARE_ACTIVE : SPARE_INACTIVE;
}

/*
 * Keeps the table in arx() that ties the two slots of a redundant pair together, so that both name
 * the same drives whichever is active. register_pair fills it as controllers are visited, and the
 * other functions search it by slot. They look only at the first pair_count entries, so an entry
 * with one known controller stays invisible to them. Slot 0 means not recorded.
 */
#include "agents/array/pairs.h"

#include <cstring>

#include "common/log.h"

namespace {

constexpr unsigned NAMED_FIRST = 120;
constexpr unsigned NAMED_SECOND = 121;

}  // namespace

void reset_pairs() {
    std::memset(arx().pairs, 0, sizeof arx().pairs);
    arx().pair_count = 0;
}

// The entries survive, so one already holding both named slots counts again at its first
// registration.
void restart_pair_count() { arx().pair_count = 0; }

void register_pair(const uint8_t *r, bool active, int *slot) {
    array_state &st = arx();
    const uint8_t a = r[NAMED_FIRST], b = r[NAMED_SECOND];
    const int s = *slot;
    int k = -1;
    for (int i = 0; i < st.pair_count; ++i)
        if (st.pairs[i].named[0] == a) k = i;
    // An uncounted entry is not found by the search, so the second controller lands here too and
    // completes the same entry.
    if (k < 0) {
        k = st.pair_count;
        if (k >= ARX_PAIRS) {
            log_printf(stderr, "device: %s, slot: %d: more redundant pairs than %d; not recorded\n", ctx_node(), s,
                       ARX_PAIRS);
            return;
        }
        red_pair &e = st.pairs[k];
        if (a == s) e.named[0] = uint8_t(s);
        else if (b == s) e.named[1] = uint8_t(s);
        // Counted once its second controller has been identified.
        if (e.named[0] && e.named[1]) ++st.pair_count;
    }
    red_pair &e = st.pairs[k];
    const bool named = s == a || s == b;
    const uint8_t other = s == a ? b : a;
    if (active) {
        if (named) {
            e.active = uint8_t(s);
            e.standby = other;
        } else if (e.standby == a) {
            e.active = b;
            *slot = b;
        } else if (e.standby == b) {
            e.active = a;
            *slot = a;
        }
        return;
    }
    if (named) {
        e.standby = uint8_t(s);
        // A controller that was the active one until now no longer is.
        if (e.active == s) e.active = other;
    } else if (e.active == a) {
        e.standby = b;
        *slot = b;
    } else if (e.active == b) {
        e.standby = a;
        *slot = a;
    }
}

int is_standby_ctlr(int slot) {
    const array_state &st = arx();
    for (int i = 0; i < st.pair_count; ++i)
        if (st.pairs[i].standby == slot) return 1;
    return 0;
}

// A slot in no counted pair is active too.
int is_active_ctlr(int slot) { return !is_standby_ctlr(slot); }

int pair_partner(int slot) {
    const array_state &st = arx();
    for (int i = 0; i < st.pair_count; ++i) {
        if (st.pairs[i].active == slot) return st.pairs[i].standby;
        if (st.pairs[i].standby == slot) return st.pairs[i].active;
    }
    return 0;
}

int find_pair(int slot) {
    const array_state &st = arx();
    for (int i = 0; i < st.pair_count; ++i)
        if (st.pairs[i].active == slot || st.pairs[i].standby == slot) return i;
    return -1;
}

red_pair *pair_entry(int index) {
    return index >= 0 && index < arx().pair_count ? &arx().pairs[index] : nullptr;
}

int ctlr_index_of(int slot) {
    const int i = find_pair(slot);
    if (i < 0) return slot;
    const red_pair &e = arx().pairs[i];
    if (e.active == 0 || e.standby == 0) return slot;
    // The lower number does not depend on the roles, so names survive a switch: active 5 with
    // standby 2 gives 2, as does the reverse.
    return e.active < e.standby ? e.active : e.standby;
}

/*
 * Ties one item of an object to the process-wide poll_period: creation and store copy the period
 * into the item, and an accepted set copies it back.
 */
#include "common/pollfreq.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "common/agent.h"
#include "common/catobj.h"

mib_obj *poll_freq_obj_create(const poll_freq_spec &spec, const char *path, unsigned data_size) {
    std::vector<set_callback> callbacks(spec.kind->items.size(), nullptr);
    // at() throws when spec.item lies outside the kind.
    callbacks.at(spec.item) = spec.action;
    mib_obj *o = cat_create_obj(&obj_list, *spec.kind, path, data_size, callbacks.data());
    if (o) poll_freq_store(spec, o);
    return o;
}

void poll_freq_store(const poll_freq_spec &spec, mib_obj *obj) { obj_set_int(obj, spec.item, poll_period); }

int poll_freq_set(const poll_freq_spec &spec, int phase, mib_item *item, const void *value, int len) {
    if (spec.on_set) spec.on_set();
    if (item->item_index != spec.item) return -1;
    int32_t v = 0;
    std::memcpy(&v, value, len < 4 ? (len > 0 ? len : 0) : 4);
    if (v < spec.min || v > spec.max) return -1;
    // The item and range checks come before this return, so phase 1 refuses a bad value while
    // nothing has changed yet.
    if (phase != 2) return 0;
    std::memcpy(item_value(item), &v, sizeof v);
    set_poll_period(v);
    if (spec.rearm_alarm) alarm(static_cast<unsigned>(poll_period));
    return 0;
}

// The settable poll frequency item that every agent has (in its OsCommon
// or misc object): a value the set accepts becomes the poll period.
#pragma once

#include <cstdint>

#include "mib/cat_types.h"
#include "obj_image.h"

struct poll_freq_spec {
    const mib_cat_kind *kind;   // the object kind that holds the item
    int item;                   // the item's position in the kind
    int32_t min, max;           // values a set accepts
    bool rearm_alarm;           // a committed set arms the poll alarm with the new period at once
    void (*on_set)();           // called first at every set, or null (a trace line)
    set_callback action;        // the item's callback (calls poll_freq_set); null: not settable
};

// An object of spec.kind for `path` in obj_list, the item bound to
// spec.action and holding poll_period; not yet written. Null when it cannot
// be created.
mib_obj *poll_freq_obj_create(const poll_freq_spec &spec, const char *path, unsigned data_size = 0);
// Puts poll_period into the object's item.
void poll_freq_store(const poll_freq_spec &spec, mib_obj *obj);
// The set: -1 for another item or a value outside min..max; phase 1 gives
// 0; phase 2 stores the value in the item, makes it the poll period (and
// arms the alarm with it when spec says so) and gives 0, so the file is
// rewritten.
int poll_freq_set(const poll_freq_spec &spec, int phase, mib_item *item, const void *value, int len);

// The standard equipment agent's start-up steps and object writes.
#pragma once

#include "agents/stdeq/state.h"
#include "common/obj.h"

// Writes an object's file: log_data's result.
int stdeq_write_object(mib_obj *obj);
// Creates and writes common.1: 0 or -1.
int stdeq_common_init();
// Creates common.<n> with its items and values; null when it cannot.
mib_obj *common_object_create(int n);

// The inventory the start-up takes, and the misc object made before it.
int stdeq_misc_init();
int inventory_run();

// The board's event log: "crqb/entries" holds the number of entries and
// "crqb/event.<i>" one row per entry; writing 0 to the count clears the log.
#pragma once

#include <cstdint>

#include "common/objkit.h"
#include "obj_image.h"

using entries_k = kit_kind<"crqb", "entries">;
using event_k = kit_kind<"crqb", "event">;
static_assert(entries_k::kind.index_len == 0 && event_k::kind.index_len == 1);

// The poll step: 1 done, 0 the board did not answer, -1 "crqb/entries"
// could not be made.
int do_event();
mib_obj *entries_init(const char *path);
mib_obj *event_obj_create(const char *path);
// Reads the log when it changed: 1 done, 0 failed, 2 error response, -1 a
// row could not be made.
int event_init();
int set_total_entries(int count);
// Deletes every event row this process made: 1, 0 when one could not be
// deleted.
int delete_event_objs();
// Asks the board to clear its log: 1 done, 0 failed, 2 refused.
int clear_event_log();
int entries_set_action(int phase, mib_obj *obj, mib_item *item, const void *value, int len);
// The seven date bytes of a packed board time: year (high byte first),
// month, day, hour, minute, second.
void event_date(uint32_t packed, uint8_t *out);

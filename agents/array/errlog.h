// The error logs of the present physical drives of the controller being
// visited: `arx/phys_err.<x>.<p>.<k>`, one object per log entry of drive
// p, k = 0 the newest, with the entry's SCSI details and a description.
#pragma once

#include <cstdint>

#include "obj_image.h"

// Every present drive's log, by the family counter: 1 reads only, 2
// creates the objects of the entries logged, 3 and above refreshes them
// (and creates those of further entries). 0, or -1 when a log read or an
// object creation fails.
int walk_error_logs(uint8_t pass);
// Object k of drive p from entry n of the log just read: 0 or -1.
int fill_error_log_entry(uint8_t pass, unsigned p, unsigned k, unsigned n);
// The description text and code of the object from the entry's sense code.
void sense_code_text(mib_obj *obj, const uint8_t *entry);
mib_obj *new_error_log_object(unsigned p, unsigned k);

// The log reply's layout: its header, then the entries.
struct error_log_header {
    unsigned entry_size, capacity, write_index;
    uint32_t logged;
};
error_log_header error_log_header_of(const uint8_t *reply);
// Entries hold at least the fields read, so a log that fits the reply has
// at most this many.
constexpr unsigned ERROR_ENTRY_MIN = 16;
constexpr unsigned ERROR_LOG_MAX_ENTRIES = (1024 - 8) / ERROR_ENTRY_MIN;
enum : int { LOG_OVERFLOW = -1, LOG_SMALL_ENTRIES = -2 };
// The entries to show, newest first, as entry numbers into `order` (room
// for ERROR_LOG_MAX_ENTRIES): their count, LOG_OVERFLOW when the entries
// would not fit the reply, LOG_SMALL_ENTRIES when an entry is smaller than
// its fields. A write index beyond the capacity is taken as the capacity.
int error_log_order(const error_log_header &h, unsigned *order);

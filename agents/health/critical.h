// The firmware's critical error log, published as health/crit_log_status
// (with the last abend message) and, while the server has no event log,
// one health/crit_log.<n> per logged error, newest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "agents/health/cpu_flags.h"
#include "agents/health/logtime.h"
#include "obj_image.h"

constexpr unsigned CRIT_ENTRY_SIZE = 8;

// One entry as the firmware keeps it.
struct crit_entry {
    uint8_t type;          // 1 to 37 known
    bool repaired;
    uint8_t time[3];       // packed hour, day, month and year
    uint32_t info;         // meaning by type
    int hour() const { return log_hour(time); }
    int day() const { return log_day(time); }
    int month() const { return log_month(time); }
    int year() const { return log_full_year(time); }
    // Neither type nor time.
    bool empty() const { return type == 0 && hour() == 0 && day() == 0 && month() == 0 && log_year(time) == 0; }
    uint8_t w(int n) const { return uint8_t(info >> (8 * n)); }
};
crit_entry crit_entry_decode(const uint8_t *bytes);

// The error text of the entry's type (at most `size` - 1 characters).
void crit_error_text(char *buf, size_t size, const crit_entry &e);
// The whole description: repair mark, flag column, time text, error text.
// `flag_open` is the walk's flag column: set while no newer entry took it.
void crit_entry_describe(char *buf, size_t size, const crit_entry &e, bool *flag_open);

// Poll step: the status object, then the entries unless the event log is
// present. 0, or -1 when an object can neither be made nor found.
int crit_log_poll();
// Set callback of vrnHeCriticalErrorStatus: 2 marks the entry repaired.
int crit_log_set_action(int phase, mib_obj *obj, mib_item *item, const void *value, int len);

// The processors of the unrepaired threshold entries (type 37: slot in
// information byte 0, socket in byte 1) into *out. False when the last
// poll did not read the log.
bool crit_log_cpu_thresholds(std::vector<cpu_location> *out);

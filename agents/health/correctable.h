// The correctable memory error log: the firmware's log of ECC-corrected
// errors per memory location, published as health/corr_log_status and one
// health/corr_log.<n> per logged location (newest first), with the text
// that names the memory module to replace.
#pragma once

#include <cstdint>
#include <string>

#include "agents/health/logtime.h"
#include "obj_image.h"

// One log entry as the firmware keeps it (8 bytes).
struct corr_entry {
    uint8_t count;        // errors at the location; 0 once cleared
    uint8_t time[3];      // packed hour, day, month and year
    uint16_t syndrome;    // ECC syndrome
    uint16_t ddr;         // the memory controller's error address data
    int hour() const { return log_hour(time); }
    int day() const { return log_day(time); }
    int month() const { return log_month(time); }
    int year() const { return log_year(time); }
    // Nothing logged: neither count, time, syndrome nor DDR word.
    bool empty() const { return count == 0 && unused(); }
    // No time, syndrome or DDR word, whatever the count.
    bool unused() const;
};
constexpr unsigned CORR_ENTRY_SIZE = 8;
corr_entry corr_entry_decode(const uint8_t *bytes);

// The entry's description (at most 79 characters); *replace is set when
// the module it names is to be replaced (the text then starts with "!").
std::string corr_entry_describe(const corr_entry &e, bool *replace);

// The replace trap: a logged location needs its memory module replaced.
int corr_log_send_replace_trap();
// Set callback of vrnHeCorrMemErrCount: 0 clears the entry.
int corr_log_set_action(int phase, mib_obj *obj, mib_item *item, const void *value, int len);


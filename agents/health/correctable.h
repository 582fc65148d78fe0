// The correctable memory error log: the firmware's log of ECC-corrected
// errors per memory location, published as health/corr_log_status and one
// health/corr_log.<n> per logged location (newest first), with the text
// that names the memory module to replace.
#pragma once

#include <cstdint>
#include <string>

#include "obj_image.h"

// One log entry as the firmware keeps it (8 bytes).
struct corr_entry {
    uint8_t count;        // errors at the location; 0 once cleared
    uint8_t time[3];      // packed hour, day, month and year
    uint16_t syndrome;    // ECC syndrome
    uint16_t ddr;         // the memory controller's error address data
    int hour() const { return time[0] & 0x1F; }
    int day() const { return (time[0] >> 5) | ((time[1] & 3) << 3); }
    int month() const { return (time[1] >> 2) & 0x0F; }
    int year() const { return (time[1] >> 6) | ((time[2] & 0x1F) << 2); }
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

// Trap 6029: a logged location needs its memory module replaced.
int corr_log_send_replace_trap();
// Set callback of vrnHeCorrMemErrCount: 0 clears the entry.
int corr_log_set_action(int phase, mib_obj *obj, mib_item *item, const void *value, int len);

// Puts the module back into its state at program start.
void corr_log_reset();

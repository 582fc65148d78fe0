// One record of the server's event log, decoded from the driver's bytes
// (layout: evt_record_head in healthdrv.h), with its event data bounded by
// the record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "healthdrv.h"

struct event_record {
    uint16_t size = 0;             // the whole record, head included
    uint32_t number = 0;
    uint8_t severity = 0;
    uint16_t cls = 0;
    uint16_t code = 0;
    uint8_t initial[6] = {};       // century, year, month, day, hour, minute
    uint8_t update[6] = {};
    uint32_t count = 0;
    const uint8_t *data = nullptr; // event data: record bytes 28 onward
    size_t data_len = 0;

    // Event data byte k; 0 beyond the record.
    uint8_t d(size_t k) const { return k < data_len ? data[k] : 0; }
};

// Decodes the record at `p`, of which `avail` bytes are there. False when
// its size is below the head or beyond `avail`.
bool event_record_decode(const uint8_t *p, size_t avail, event_record *out);

// Condition of a severity: above 14 failed (4), below 9 ok (2), else
// degraded (3).
int severity_to_condition(int severity);

// The server's event log mirrored as health/event_log.<number> objects
// (one per event, with its description text) and health/event_log_status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "agents/health/cpu_flags.h"
#include "obj_image.h"

// Reason of a failed read besides the driver's errno values.
constexpr int EVT_NO_MEMORY = 127;
// Largest event area asked for at once: its capacity field is 16 bits.
constexpr size_t EVT_AREA_MAX = 61440;

// Reads event `number`: 0 with the pass-through buffer in *buf (the record
// at EVT_AREA_OFFSET), else the driver's reason or EVT_NO_MEMORY. A first
// answer "too small" is asked again with the size the driver named.
int evt_read_one(std::vector<uint8_t> *buf, uint32_t number);
// Reads every event: 0 with the buffer in *buf (the bytes of records at
// offset 12, the records from EVT_AREA_OFFSET), else the reason. The area
// grows by 4096 bytes while the driver finds it too small, up to
// EVT_AREA_MAX.
int evt_read_all(std::vector<uint8_t> *buf);

// Poll step: refreshes the kept events and their objects, then the status
// object. 0 (also without the event node, and when the header cannot be
// read: the status then shows condition 1 for this poll), or -1 when the
// status object is missing.
int event_log_poll();
// Set callback of vrnHeEventLogEntrySeverity: only 6 (handled), written
// back into the server's log.
int event_log_set_action(int phase, mib_obj *obj, mib_item *item, const void *value, int len);

// The processors that the kept events name as over their corrected-error
// threshold (severity above 6, class 5, code 1), in event order.
std::vector<cpu_location> event_log_cpu_thresholds();

// Numbers of the kept events, ascending (tests).
std::vector<uint32_t> event_log_numbers();

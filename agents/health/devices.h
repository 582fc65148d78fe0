// The health driver's device nodes that the health modules share, and the
// driver variables read once at start; the state holds both (state.h).
#pragma once

#include <cstdint>

#include "healthdrv.h"
#include "platform/plat_fd.h"

// Read-only descriptors, -1 while a node is not open. The modules test the
// optional ones before use.
struct health_devices {
    plat_fd crom;   // ROM calls; required to start
    plat_fd ccsm;   // health hardware
    plat_fd cecc;   // memory error logs
    plat_fd casr;   // ASR watchdog
    plat_fd cevt;   // event log
    plat_fd cdt;    // command transport
};

// The command node's probes, run at start in this order.
enum probe_id { PROBE_TEMPERATURE, PROBE_REDUNDANT_FAN, PROBE_POWER_SUPPLY, PROBE_COUNT };

struct health_driver_vars {
    csm_fan_masks fan_masks{};      // present, required and processor fans
    int fan_masks_read = 0;         // 1 when the masks were read; else the fans are unknown
    uint32_t csm_status = 0;        // bit 0: health hardware present
    uint32_t capabilities = 0;      // 0 when the request failed
    int health_hw = 0;              // 1 when bit 0 of the CSM status is set
    uint32_t event_log_present = 0; // nonzero: the event log module runs
    int probe_result[PROBE_COUNT] = {-1, -1, -1};  // 0: the hardware is polled
    int ps_reprobes = 0;            // power supply probes repeated by the poll
};

// Opens the ROM-call node (up to 6 attempts, 5 s apart) and then each
// optional node once, warning for each that does not open. 0, or -1 when
// the ROM-call node cannot be opened.
int open_health_devices();
// Closes every open node.
void close_health_devices();
// Fills the driver variables from the open nodes and runs the probes.
void get_driver_variables();

// One command of the command node with its reply buffer cleared first:
// the driver's result (-1 when the node is not open or the command failed;
// a nonzero result that is not a failure is passed on).
int cdt_call(uint16_t command, uint8_t unit, void *reply, uint32_t reply_len);
// The same, 0 for any result that is not a failure, else -1.
int cdt_ask(uint16_t command, uint8_t unit, void *reply, uint32_t reply_len);
// A summary command whose reply (`reply_len` bytes, at most 8) holds the
// number of units in byte 0 and, in byte 1, whether the node reports that
// hardware at all: the number, or -1 when the command failed or the
// hardware is not reported.
int cdt_unit_count(uint16_t command, uint32_t reply_len);

// The rules that turn controller replies and enclosure page bytes into the
// statuses and conditions of the configuration tree. Conditions are 1
// other, 2 ok, 3 degraded, 4 failed; a roll-up takes the worst.
#pragma once

#include <cstdint>

#include "agents/fibre/commands.h"
#include "agents/fibre/records.h"

// Accelerator fields from the posted-write status reply; the box's
// accelerator drive map is set (or left 0) with them.
void fca_accel_from_reply(const fca_accel_status &w, fca_accel &a, uint32_t *accel_map);
// Battery status of K batteries with `failed` and `charged` bit masks.
uint8_t fca_battery_status(uint16_t batteries, uint16_t failed, uint16_t charged);
// The accelerator's error code from its flags and error word.
uint8_t fca_accel_error_code(uint32_t flags, uint16_t error);
uint8_t fca_accel_condition(uint8_t battery, uint8_t status, uint8_t bad_data);
// Redundancy fields and the role from the identify controller reply.
void fca_ctlr_from_identify(const fca_ctlr_id &id, fca_ctlr &c);
uint8_t fca_ctlr_condition(uint8_t status, uint8_t accel_condition);
// The box's controller condition from its records (either may be absent).
uint8_t fca_box_ctlr_condition(const fca_ctlr *slot0, const fca_ctlr *slot1);

// Logical drive status from reply byte 0.
uint8_t fca_logdrv_status_value(uint8_t byte0);
// Percent rebuild of a drive of `status` with `left` blocks still to do
// of `total` (255 when it does not apply).
uint8_t fca_percent_rebuild(uint8_t status, uint32_t left, uint32_t total);
// Condition of a logical drive of `status` whose spares' worst is `spares`.
uint8_t fca_logdrv_condition(uint8_t status, uint8_t spares);
// The spare rule for spare `s` from a logical drive reply with percent `p`.
void fca_spare_rule(fca_spare &s, const fca_logdrv_status &r, uint8_t p);

// Function test value 0..100, or 79, 80, 81, 255.
uint8_t fca_compute_test(uint16_t current, uint16_t baseline, uint16_t threshold, bool monitored);
// Threshold-violation flag of a monitor control byte (`read` false: the
// controls could not be read).
uint8_t fca_violation_flag(uint8_t control, bool read);
// Counters from the selector-0 monitor reply (`ok` false: all unknown).
void fca_counters_from_reply(const std::vector<uint8_t> &b0, bool ok, uint32_t out[FCA_CN_COUNT]);
uint8_t fca_phydrv_status_value(bool failed, bool violated, bool predicted, bool in_use);
uint8_t fca_phydrv_condition(uint8_t status);

// Enclosure components from their page bytes.
void fca_ps_rule(fca_ps &ps, uint8_t b);
uint8_t fca_box_ps_condition(uint8_t c1, uint8_t c2);
void fca_fan_rule(fca_fan &f, uint8_t b);
void fca_temp_rule(fca_temp &t, const fca_sensor &s);
// The box's overall condition from its component conditions.
uint8_t fca_box_overall(const fca_box &b);
// Whether an event asks for the configuration to be read again.
bool fca_event_changes(const fca_event &e);

// The values a build of the configuration tree gives a new box, controller
// record, logical drive and physical drive, read from the controller's
// replies.
#pragma once

#include <cstdint>
#include <memory>

#include "agents/fibre/commands.h"
#include "agents/fibre/records.h"

// Megabytes of `blocks` blocks of `block_size` bytes (0 for size 0).
uint32_t fca_size_mb(uint32_t blocks, uint16_t block_size);
// Fault tolerance 1..5 from the configuration reply's mode 0..3.
uint8_t fca_fault_tolerance(uint16_t mode);
// A new box's values before any controller filled it.
void fca_box_defaults(fca_box &box);
// The box's identity from the subsystem reply R, its chassis name (0x64)
// and, unless `standby`, its backplanes (page 0x87 and 0x65). A failed 0x64
// skips the rest silently; a failed 0x65 ends the backplanes.
void fca_fill_box_identity(fca_box &box, const fca_handle &h, const fca_subsys &r, bool standby);
// A new controller record of `box_id` from R and the identify reply I.
std::unique_ptr<fca_ctlr> fca_new_ctlr(uint16_t box_id, const fca_subsys &r, const fca_ctlr_id &i);
// A new logical drive of unit `unit` from its configuration reply: 0, or
// the failure of its identify command (0x10).
int fca_new_logdrv(const fca_handle &h, uint16_t box_id, unsigned unit, const fca_config &cfg, fca_logdrv &out);
// A new physical drive of bay `bay` from its identify reply; its thresholds
// (0xA2) are read, their failure leaving them unknown.
fca_phydrv fca_new_phydrv(const fca_handle &h, uint16_t box_id, unsigned bay, const fca_phydrv_id &p,
                          uint32_t placement);

// Registration of this build family's MIB groups with the SNMP daemon's
// extension, their requests served by RequestReceived.
#pragma once

#include <cstdint>

// The build's served groups in table order, zero-terminated.
const uint32_t *served_groups();
// Registers every served group; 1.
int register_subtrees();
// Once registered: one unregistration per served group, a second apart.
void unregister_subtrees();

// The status pass over the configuration tree: every controller node's
// controller, accelerator, drives and enclosure components refreshed from
// their replies, and the conditions rolled up to boxes, hosts and the
// whole agent.
#pragma once

#include "agents/fibre/fcalist.h"

// Refreshes every node. A command that fails leaves the component it reads
// with its last known values and is reported once until it answers again;
// the rest of the pass goes on. 0.
int fca_list_update(fca_list &list);
// Components whose read failed in the last pass (tests).
int fca_status_failures();

// The change scan: every controller's event queue drained, and the tree
// marked changed when an event says the configuration moved.
#pragma once

#include "agents/fibre/fcalist.h"

// Events read from one controller in one scan at most; a queue that keeps
// giving events is left for the next scan.
constexpr int FCA_EVENTS_PER_SCAN = 256;

// 0, or the first failed event read; sets the tree's changed flag when an
// event asks for it. Every controller is scanned.
int fca_list_check_changes(fca_list &list);

// The resource entries of an EISA function's configuration block turned
// into registry objects: memory, interrupt, DMA, I/O port and port
// initialisation entries, or the free-form data.
#pragma once

#include <cstdint>

#include "agents/stdeq/boardrev.h"
#include "agents/stdeq/romcalls.h"

// What a function's free-form data was, for the board revisions.
struct eisa_revisions {
    revision_block current, previous;
};

// The objects of function `function` of slot `slot` from its block; a
// free-form "OTH,CURREV" or "OTH,PREREV" function also fills `revisions`.
// 0, or -1 when an object cannot be made.
int eisa_function_resources(int slot, int function, const uint8_t block[EISA_FUNCTION_BLOCK],
                            eisa_revisions *revisions);

// The standard equipment agent's side of the shared segment: created or
// attached at start, counted per instance, removed with the last one.
#pragma once

#include <cstdint>

#include "seheshm.h"

// What the start-up publishes in the segment's board block.
struct shm_board_block {
    int32_t eisa_not_ok;       // eisa_ok at start: 0 or -1
    int32_t board_id_result;   // 0 when board_id was read
    uint8_t board_id[5];
};

// Creates or attaches the segment (at most 5 attempts), counts this
// instance and resets the bus list, the processor count, the handshake
// byte and the board block. A segment whose agents are all gone (one left
// by a crashed instance, or of another size with nobody attached) is taken
// over. 0, or -1 after the failure line.
int shm_start(const shm_board_block &board);
// This process's attachment, null when none.
seheshm *shm_segment();
// True when no other instance of the agent is running beside this one
// (this process created the segment or took it over).
bool shm_sole_instance();
// Uncounts and detaches this instance; the last instance, or one that
// leaves nobody attached, removes the segment. True when this was the
// last instance.
bool shm_stop();

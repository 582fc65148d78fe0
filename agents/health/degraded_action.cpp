/*
 * Turns one firmware bit into an action code; a failed read gives ACTION_UNKNOWN.
 */
#include "agents/health/degraded_action.h"

#include "firmware/ev.h"

int degraded_action_get() {
    uint8_t ev[XVHCSM_SIZE] = {};
    uint32_t len = sizeof ev;
    if (ev_read(XVHCSM, ev, &len) != 0) return ACTION_UNKNOWN;
    return (ev[0] & ACTION_BIT) ? ACTION_SHUT_DOWN : ACTION_CARRY_ON;
}

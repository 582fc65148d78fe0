// The thermal degraded action, what the server does on a thermal fault,
// kept by the firmware in bit 0 of byte 0 of its variable XVHCSM.
#pragma once

#include <cstdint>

constexpr const char *XVHCSM = "XVHCSM";
constexpr uint32_t XVHCSM_SIZE = 6;
constexpr uint8_t ACTION_BIT = 0x01;           // byte 0: shut the system down

enum { ACTION_UNKNOWN = 1, ACTION_CARRY_ON = 2, ACTION_SHUT_DOWN = 3 };

// The degraded action from XVHCSM: 1 unreadable, 2 carry on, 3 shut down.
int degraded_action_get();

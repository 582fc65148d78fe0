// State of the extension client, shared by its sending and receiving halves.
#pragma once

#include <atomic>
#include <cstdint>

#include "peer/ext.h"

constexpr int EXT_MAX_GROUPS = 16;

struct ext_client_state {
    int sock = -1;
    uint32_t first_group = 0;
    ext_request_fn callback = nullptr;
    char name[EXT_NAME_LEN] = {};
    uint32_t groups[EXT_MAX_GROUPS + 1] = {};  // zero-terminated
    uint32_t pid = 0;
    std::atomic<bool> set_up{false};  // the first round of registrations went out
};

extern ext_client_state ext_client;

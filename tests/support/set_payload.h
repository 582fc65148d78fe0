// A set request payload as the Peer Manager builds it, and a set of a
// 32-bit value through this process's agent set handling.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/agent.h"
#include "mailpayload.h"

inline std::vector<unsigned char> set_payload(int owner, const char *name, int item, int phase, const void *value,
                                              int len) {
    std::vector<unsigned char> p(PAYLOAD_FIXED_SIZE + len + 4, 0);
    auto *r = reinterpret_cast<set_request *>(p.data());
    r->owner = owner;
    std::snprintf(r->obj_name, sizeof r->obj_name, "%s", name);
    r->phase = phase;
    r->size = SET_COUNT_BASE + len;
    r->item_index = item;
    r->value_len = len;
    std::memcpy(set_value(r), value, len);
    return p;
}

inline int agent_set_int(const char *name, int item, int phase, int32_t value) {
    std::vector<unsigned char> p = set_payload(0, name, item, phase, &value, 4);
    return agent_do_set(reinterpret_cast<set_request *>(p.data()), static_cast<int>(p.size()));
}

// The board driver's packet calls on "/dev/vrnhealth/crqd" (include/rqb.h)
// with the caller's own buffers.
#pragma once

#include <cstdint>

// The buffers of one call as the caller holds them. Either may be absent
// (null, length 0).
struct rqb_buffers {
    const void *request;
    uint16_t request_len;
    void *response;
    uint16_t response_len;
};

// Makes the call `code` on the board node `fd` (opened with plat_open). The
// response buffer gets what the driver wrote into it, also when the call
// fails. The driver's result, -1 with errno on failure.
int rqb_call(int fd, unsigned long code, const rqb_buffers &b);

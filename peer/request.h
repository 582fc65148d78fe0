// The request handler of the receiver thread: answers one GET, GETNEXT,
// SET or discard request of the extension with at most one ext_reply.
#pragma once

#include <cstdint>

int RequestReceived(const uint32_t *oid, uint32_t oid_len, uint32_t kind, int32_t integer,
                    const unsigned char *data, uint32_t data_len);

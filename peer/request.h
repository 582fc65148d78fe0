// The request handler of the receiver thread: answers one GET, GETNEXT,
// SET or discard request of the extension with at most one ext_reply.
#pragma once

#include <cstdint>

// A SET refused for the type of its value (`value_type`, EXT_VAL_*) gets
// the error reply with EXT_SET_WRONG_TYPE, any other failed SET the error
// reply with EXT_SET_FAILED.
int RequestReceived(const uint32_t *oid, uint32_t oid_len, uint32_t kind, int32_t integer,
                    const unsigned char *data, uint32_t data_len, uint32_t value_type);

// Set routing: a SET of the extension goes to the agent that owns the
// object, in two phases (test, then commit), within one request of the
// receiver thread.
#pragma once

#include <cstdint>

#include "common/vrnoid.h"

// The C_SET messages whose phase 1 their agent accepted wait for their
// commit in pending_sets, used by the receiver thread only.

// Phase 1 of a SET of `oid`: finds the object and item in the registry,
// refuses a disabled or read-only item, and sends the agent the test
// request. The value is `intval` for UNSIGNED and SIGNED items, else `data`;
// `data_len` is its length in every case (cut to the item's maximum size).
// *asn_type gets the value type of the item's type (VRN_*_TYPE). 0 when the
// agent accepted (the request is then kept in pending_sets), else -1.
int do_set_validate(const vrn_oid *oid, int32_t intval, const unsigned char *data, uint32_t data_len,
                    int *asn_type);

// Sends every pending request again as phase 2 (unless `discard`) and
// empties pending_sets. 0, or -1 when an agent refused its commit or did
// not answer.
int commit_pending_sets(int discard);

// Set routing: a SET of the extension goes to the agent that owns the
// object, in two phases (test, then commit), within one request of the
// receiver thread.
#pragma once

#include <cstdint>

#include "common/vrnoid.h"

// The C_SET messages whose phase 1 their agent accepted wait for their
// commit in pending_sets, used by the receiver thread only.

// Phase 1 of a SET of `oid`: finds the object and item in the registry,
// refuses a disabled or read-only item and a value whose type the item does
// not take, and sends the agent the test request. The value is `intval` for
// UNSIGNED and SIGNED items, else `data`; `data_len` is its length in every
// case (cut to the item's maximum size). `value_type` is the type the
// manager sent (EXT_VAL_*): UNSIGNED items take INTEGER and Counter32 or
// Gauge32, SIGNED items INTEGER, STRING and RAW items OCTET STRING, OID
// items OBJECT IDENTIFIER; EXT_VAL_ERROR (a request that states no type)
// is taken as the item's type. *asn_type gets the value type of the item's
// type (VRN_*_TYPE). 0 when the agent accepted (the request is then kept
// in pending_sets), SET_WRONG_TYPE when the value's type does not fit
// (nothing is sent), else -1.
constexpr int SET_WRONG_TYPE = -2;
int do_set_validate(const vrn_oid *oid, int32_t intval, const unsigned char *data, uint32_t data_len,
                    uint32_t value_type, int *asn_type);

// Sends every pending request again as phase 2 (unless `discard`) and
// empties pending_sets. 0, or -1 when an agent refused its commit or did
// not answer.
int commit_pending_sets(int discard);

// The request datagrams the module sends for the daemon's requests.
#pragma once

#include "extension/wire.h"

namespace ext {

// A value a manager asks to set, as the daemon received it.
struct SetValue {
    enum Type { INTEGER, UNSIGNED, OCTETS, OBJECT_ID, OTHER } type = OTHER;
    long number = 0;  // INTEGER, UNSIGNED (Counter32, Gauge32)
    Bytes octets;     // OCTETS
    Oid objid;        // OBJECT_ID
};

enum class SetCheck { OK, WRONG_TYPE, WRONG_LENGTH };

// The checks made before any datagram goes out: a type the datagram can
// carry, a value that fits it.
SetCheck check_set_value(const SetValue &value);

// GET of `oid`.
Request get_request(const Oid &oid);

// GETNEXT of `oid` for the subtree at `root`. The daemon also asks a subtree
// for the next after an OID that lies before it (a walk that comes from an
// earlier subtree); that asks from the root, since the Peer Manager answers a
// GETNEXT from inside another group with an error, and nothing of the subtree
// lies between the two. An OID longer than a datagram holds asks from its
// first MAX_OID sub-identifiers: nothing lies between those either, since no
// answer is longer.
Request getnext_request(const Oid &oid, const Oid &root);

// SET of a checked value: integers in `integer`, the rest in `data`;
// `data_len` gives the length in every case, `value_type` the value's type
// (the Peer Manager checks it against the object's item).
Request set_request(const Oid &oid, const SetValue &value);

Request discard_request(const Oid &oid);

}  // namespace ext

// The request datagrams the module sends for the daemon's requests.
#pragma once

#include "extension/wire.h"

namespace ext {

// A value a manager asks to set, as the daemon received it.
struct snmp_set_value {
    enum value_kind { INTEGER, UNSIGNED, OCTETS, OBJECT_ID, OTHER } type = OTHER;
    long number = 0;  // INTEGER, UNSIGNED (Counter32, Gauge32)
    byte_vec octets;     // OCTETS
    oid_vec objid;        // OBJECT_ID
};

enum class set_check { OK, WRONG_TYPE, WRONG_LENGTH };

// The checks made before any datagram goes out: a type the datagram can
// carry, a value that fits it.
set_check check_set_value(const snmp_set_value &value);

// GET of `oid`.
peer_request get_request(const oid_vec &oid);

// GETNEXT of `oid` for the subtree at `root`. The daemon also asks a subtree
// for the next after an OID that lies before it (a walk that comes from an
// earlier subtree); that asks from the root, since the Peer Manager answers a
// GETNEXT from inside another group with an error, and nothing of the subtree
// lies between the two. An OID longer than a datagram holds asks from its
// first MAX_OID sub-identifiers: nothing lies between those either, since no
// answer is longer.
peer_request getnext_request(const oid_vec &oid, const oid_vec &root);

// SET of a checked value: integers in `integer`, the rest in `data`;
// `data_len` gives the length in every case, `value_type` the value's type
// (the Peer Manager checks it against the object's item).
peer_request set_request(const oid_vec &oid, const snmp_set_value &value);

peer_request discard_request(const oid_vec &oid);

}  // namespace ext

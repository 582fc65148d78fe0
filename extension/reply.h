// How a Peer Manager's reply answers the request in flight.
#pragma once

#include <optional>

#include "extension/wire.h"

namespace ext {

// The subtree of MIB group `group`: 1.3.6.1.4.1.32473.group.
Oid group_root(uint32_t group);

// Lexicographic order of object identifiers, sub-identifiers unsigned.
int oid_compare(const Oid &a, const Oid &b);
bool oid_has_prefix(const Oid &oid, const Oid &prefix);

// Whether `reply` can be the answer to `req`. Replies carry no request
// identifier, so this is the only check that a reply belongs to the request:
// an error reply and a GETNEXT answer fit any request of their kind; every
// other answer must name the requested OID.
bool reply_fits(const Request &req, const Reply &reply);

// A value as SNMP carries it.
struct Value {
    enum Type { INTEGER, COUNTER, OCTETS, OBJECT_ID } type = INTEGER;
    int32_t integer = 0;  // INTEGER; COUNTER as its unsigned bits
    Bytes octets;         // OCTETS
    Oid objid;            // OBJECT_ID
};

// Whether SNMP can encode `value` as an OBJECT IDENTIFIER: at least two
// sub-identifiers, whose first two form one number.
bool oid_value_encodable(const Oid &value);

// The value a reply gives; nothing for the error reply, an unknown type or
// an OBJECT IDENTIFIER SNMP cannot encode.
std::optional<Value> reply_value(const Reply &reply);

}  // namespace ext

// The variables of an SNMPv1 trap made from an agent's items.
#pragma once

#include "obj_image.h"

// A trap variable's value as the SNMP library's add-variable call takes it:
// the type letter and the value text.
struct trap_value {
    char type;   // 'i' INTEGER, 's' OCTET STRING, 'x' OCTET STRING from hex, 'o' OBJECT IDENTIFIER
    char *text;  // malloc'ed, NUL-terminated
};

enum {
    TRAP_VALUE_OK = 0,
    TRAP_VALUE_UNKNOWN_TYPE = -1,  // the item type gives no variable
    TRAP_VALUE_NO_MEMORY = -2,
};

// The value of `item` (inside an object image that read_obj accepted).
// With TRAP_VALUE_OK the caller frees out->text.
int item_trap_value(const mib_item *item, trap_value *out);

// Sub-identifiers of a trap item's variable taken from its definition.
constexpr int TRAP_VAR_MAX_SUBIDS = 30;

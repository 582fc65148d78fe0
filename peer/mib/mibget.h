// Value fetch for GET and GETNEXT: the item's value from its registry
// object file, else a made-up revision or condition value. Runs in the
// receiver thread only.
#pragma once

#include "common/vrnoid.h"
#include "obj_image.h"

// A new value record of item `itemnum` of `obj`, its type following the
// item's type (VRN_NULL_TYPE for an unknown one); null when out of memory.
vrn_value *vrn_mib_get(const mib_obj *obj, int itemnum);

// GET: the value of `oid` from its file, else a made-up revision or
// condition value. 0 with *value (vrn_free_value it), or -1.
int get_mib_value(const vrn_oid *oid, vrn_value **value);

// GETNEXT: the value and identifier of the next object after `oid`, else of
// the next made-up revision or condition object. 0 with *value and *next,
// or -1.
int getnext_mib_value(const vrn_oid *oid, vrn_value **value, vrn_oid **next);

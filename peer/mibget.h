// Object lookup and value fetch for GET and GETNEXT: from a request's
// object identifier to a MIB definition, its registry object file and the
// item's value. Runs in the receiver thread only.
#pragma once

#include <string>

#include "common/vrnoid.h"
#include "obj_image.h"
#include "peer/mibdefs.h"

// The definition covering `oid` (the OID less its instance part equals the
// definition's identifier: the last sub-identifier for a SCALAR, the last
// index_len for a TABLE) and the full path of its registry file. 0, or -1
// when no definition covers it.
int find_mibdef(const vrn_oid *oid, mibdef **def, std::string *path);

// The object that `oid` names, read from its file (*obj: free() it), and
// its item's position. 0, or -1 when there is no definition, no readable
// file or no such item in it.
int get_mib_obj(const vrn_oid *oid, mib_obj **obj, int *itemnum);

// The position in mibdefsarray of the definition `oid` lies in, else of the
// first definition after it; -1 when none follows.
int find_next_mibdef(const vrn_oid *oid);

// The first existing object of the definition at `pos` whose instance comes
// after `request` (free() it), with its item's position and the
// definition's identifier; null when that definition has none.
mib_obj *get_first_obj(const vrn_oid *request, int pos, int *itemnum, const vrn_oid **def_oid);

// The next existing object after `oid` in any served group (free() it),
// its item's position and its object identifier (*next: vrn_free_oid it).
// 0, or -1 when no registry object follows.
int getnext_mib_obj(const vrn_oid *oid, mib_obj **obj, int *itemnum, vrn_oid **next);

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

// The made-up INTEGER value of the revision or condition object `oid`
// (1.3.6.1.4.1.32473.G.1.{1,2,3}.0 of a served group G other than 9), from
// the family's MIB group table; null for any other OID.
vrn_value *mib_revision_value(const vrn_oid *oid);

// The first made-up revision or condition object after `oid` (*next:
// vrn_free_oid it) and its value; null when none follows.
vrn_value *is_there_next_mib_revision_or_condition(const vrn_oid *oid, vrn_oid **next);

// From a request's object identifier to a MIB definition and its registry
// object file: bisection over mibdefsarray and the next existing instance for
// GETNEXT. Runs in the receiver thread only.
#pragma once

#include <string>

#include "common/vrnoid.h"
#include "obj_image.h"
#include "peer/mib/mibdefs.h"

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

// The Peer Manager's served objects: mibdefsarray, the join of this build
// family's definition and pairs tables (mibtables.h) sorted by object
// identifier, the lookups by name and the item number cache of the pairs rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/vrnoid.h"
#include "obj_image.h"
#include "peer/mib/mibtables.h"

// One served object: its identifier, its pairs row and its keyword codes.
struct mibdef {
    vrn_oid *oid;
    pairs_row *pairs_ptr;
    int data_type;  // VRN_SYN_*
    int access;     // VRN_ACC_*
    int status;     // VRN_STAT_*
};

// An entry of mibdefsarray: the definition and its dotted identifier.
struct mibdefs_entry {
    mibdef def;
    const char *asn_dot;
};

// The served objects in ascending order of identifier, and their number.
// Built once by get_mib_defs; only the pairs rows' itemnum changes later.
extern mibdefs_entry *mibdefsarray;
extern int mibdefs_count;

// Builds mibdefsarray from this family's tables: 0, or -1 when memory runs
// out (then the array is empty and every lookup fails).
int get_mib_defs();

// The first pairs row, in table order, named exactly `name`, or null.
pairs_row *lookup_pairs(const char *name);

// A copy (free() it) of the dotted identifier of the served object named
// `name`, or null.
char *mib_name_to_oid(const char *name);

// The position of the row's item among the items of `obj`, a file of the
// row's object kind: the cached position, else the item looked up by name
// and cached. -1 when the file has no such item, or when the position is not
// below the file's item count; that is logged on `out` as
// "<who>: item out of range: <n>" and the cache is reset.
int pairs_item_number(pairs_row *row, const mib_obj *obj, FILE *out, const char *who);

// The steps of get_mib_defs on any tables, with the allocator it grows the
// array by (realloc's contract); for tests.
pairs_row *lookup_pairs_in(pairs_row *rows, int count, const char *name);
int build_mibdefs(const mib_def_row *defs, pairs_row *rows, int count,
                  void *(*grow)(void *, std::size_t));
// Releases mibdefsarray and its identifiers; the served count becomes 0.
void release_mibdefs();

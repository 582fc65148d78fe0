// mibdefsarray: the definitions that have a pairs row, joined with it by
// name and sorted by object identifier; the lookups by name and the item
// number cache of the pairs rows.
#include "peer/mib/mibdefs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "common/obj.h"

mibdefs_entry *mibdefsarray = nullptr;
int mibdefs_count = 0;

namespace {

constexpr int INITIAL_ENTRIES = 1024;
constexpr int GROW_ENTRIES = 128;

}  // namespace

// A linear scan, so the rows need no order; with duplicate names the first one hides the others.
pairs_row *lookup_pairs_in(pairs_row *rows, int count, const char *name) {
    for (int i = 0; i < count; ++i)
        if (std::strcmp(rows[i].name, name) == 0) return &rows[i];
    return nullptr;
}

pairs_row *lookup_pairs(const char *name) {
    return lookup_pairs_in(pairs_table, PAIRS_COUNT, name);
}

void release_mibdefs() {
    // Only the identifiers belong to the array; the pairs rows and the dotted texts are borrowed
    // from the tables and stay.
    for (int i = 0; i < mibdefs_count; ++i) vrn_free_oid(mibdefsarray[i].def.oid);
    std::free(mibdefsarray);
    mibdefsarray = nullptr;
    mibdefs_count = 0;
}

int build_mibdefs(const mib_def_row *defs, pairs_row *rows, int count,
                  void *(*grow)(void *, std::size_t)) {
    release_mibdefs();
    int room = 0;
    for (const mib_def_row *d = defs; d->name; ++d) {
        pairs_row *p = lookup_pairs_in(rows, count, d->name);
        if (!p) continue;  // defined, not served
        if (mibdefs_count == room) {
            // The capacity goes 1024, 1152, 1280 and so on, growing only when the next served
            // definition finds no room.
            int want = room == 0 ? INITIAL_ENTRIES : room + GROW_ENTRIES;
            // A failed grow leaves the old block valid, so mibdefsarray keeps pointing at it until
            // release_mibdefs frees it.
            void *bigger = grow(mibdefsarray, sizeof(mibdefs_entry) * static_cast<std::size_t>(want));
            if (!bigger) {
                if (room == 0)
                    log_printf(stderr, "Failed to create initial mibdefsarray\n");
                else
                    log_printf(stderr, "Failed to realloc mibdefsarray to %d\n", want);
                release_mibdefs();
                return -1;
            }
            mibdefsarray = static_cast<mibdefs_entry *>(bigger);
            room = want;
        }
        vrn_oid *oid = vrn_make_oid_from_dot(d->asn_dot);
        if (!oid) {
            release_mibdefs();
            return -1;
        }
        // The count rises only with a complete entry, so a release after a later failure frees
        // exactly the identifiers made so far.
        mibdefsarray[mibdefs_count++] = {{oid, p, vrn_syntax_from_name(d->syntax),
                                          vrn_access_from_name(d->access),
                                          vrn_status_from_name(d->status)},
                                         d->asn_dot};
    }
    // Trims the spare room. An empty array is skipped, as a request for zero bytes may free the
    // block, and a failed trim keeps the larger one.
    if (mibdefs_count > 0) {
        void *fitted = grow(mibdefsarray, sizeof(mibdefs_entry) * static_cast<std::size_t>(mibdefs_count));
        if (fitted) mibdefsarray = static_cast<mibdefs_entry *>(fitted);
    }
    // The bisections in find_mibdef and find_next_mibdef depend on this order.
    std::sort(mibdefsarray, mibdefsarray + mibdefs_count,
              [](const mibdefs_entry &a, const mibdefs_entry &b) {
                  return vrn_oid_compare(a.def.oid, b.def.oid) < 0;
              });
    return 0;
}

int get_mib_defs() {
    return build_mibdefs(mib_def_table, pairs_table, PAIRS_COUNT, std::realloc);
}

char *mib_name_to_oid(const char *name) {
    // Searches the served entries, not pairs_table, so a row without a definition gives null.
    for (int i = 0; i < mibdefs_count; ++i)
        if (std::strcmp(mibdefsarray[i].def.pairs_ptr->name, name) == 0)
            return strdup(mibdefsarray[i].asn_dot);
    return nullptr;
}

int pairs_item_number(pairs_row *row, const mib_obj *obj, FILE *out, const char *who) {
    // A negative itemnum means not cached yet; a failed lookup leaves it so, and the next call
    // tries again.
    if (row->itemnum < 0) {
        int n = find_item(row->name, obj);
        if (n < 0) return -1;
        row->itemnum = n;
    }
    // The cached position may come from another file of the same kind, so it is checked against
    // this one: position 7 needs at least 8 items.
    if (row->itemnum >= static_cast<int32_t>(obj->item_count)) {
        log_printf(out, "%s: item out of range: %d\n", who, row->itemnum);
        row->itemnum = -1;
        return -1;
    }
    return row->itemnum;
}

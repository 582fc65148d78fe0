// Row types of the MIB catalogue (mib/catalogue.h): object kinds with their
// items, and the definition rows that no object kind carries.
#pragma once

#include <cstdint>
#include <span>

#include "common/vrnoid.h"
#include "obj_image.h"

// Marks of an item row.
enum : uint8_t {
    CAT_MIB_RW = 1 << 0,      // the definition says read-write, the item itself is not settable
    CAT_DEPRECATED = 1 << 1,  // definition status "deprecated"
    CAT_NOT_SERVED = 1 << 2,  // defined, but no pairs row: never served
    CAT_SHADOWED = 1 << 3,    // pairs row of a name that an earlier row already holds: never
                              // used, and no definition row of its own
};

// Marks of an object kind.
enum : uint8_t {
    CAT_NO_WRITER = 1 << 0,  // served, but no program of the system writes its files
};

// One item of an object kind, in the order the object files hold them, with
// the MIB definition that serves it.
struct mib_cat_item {
    const char *name;        // MIB object name, also the item name in the files
    const char *oid;         // dotted identifier of the definition; null: the MIB has none
    uint8_t type;            // UNSIGNED, SIGNED, STRING, RAW, OID
    uint16_t size;           // maximum size of the value in bytes
    uint8_t access = RD;     // RDWR, WR or RD, as the object file holds it
    uint8_t marks = 0;       // CAT_* item marks
    uint8_t syntax = 0;      // VRN_SYN_* of the definition; 0: follows the item type
    uint8_t state = ENABLED; // ENABLED or DISABLED
};

// One kind of registry object: the files "<dir>/<object>" (no index) or
// "<dir>/<object>.<i1>...<in>" (index_len values), all with the same items.
struct mib_cat_kind {
    const char *dir;                     // group directory under the registry root
    const char *object;                  // object name without its index
    int8_t index_len;                    // 0: one file (scalar); else index values per file
    std::span<const mib_cat_item> items;
    uint8_t marks = 0;                   // CAT_* kind marks
};

// A definition row that no object kind carries: never served.
struct mib_cat_def {
    const char *name;
    const char *oid;
    uint8_t syntax;                           // VRN_SYN_*
    uint8_t access = VRN_ACC_READ_ONLY;       // VRN_ACC_*
    uint8_t status = VRN_STAT_MANDATORY;      // VRN_STAT_*
};

// The carrier of a trap: an object written only to carry the trap's
// variables, items 0 to n-1 in order. Its items have no identifier of their
// own: the Peer Manager serves each under the definition of its name.
struct mib_cat_carrier {
    int trap;                            // trap id
    const char *dir;                     // group directory
    const char *object;                  // file name without its index
    int8_t index_len;                    // index values in the file name
    std::span<const mib_cat_item> items;
};

// A trap of the group: its id (group number x 1000 plus a sequence number)
// and its text as the agent sends it, or null where the agent formats the
// text from what it found.
struct mib_cat_trap {
    int id;
    const char *text;
};

// One MIB group (sub-identifier under the maker's enterprise).
struct mib_cat_group {
    int group;
    std::span<const mib_cat_kind> kinds;
    std::span<const mib_cat_def> unserved;
    std::span<const mib_cat_carrier> carriers = {};  // trap carriers of the group's agent
    std::span<const mib_cat_trap> traps = {};        // the traps of the group's ids
};

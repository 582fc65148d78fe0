// This build family's definition and pairs tables, made from the MIB
// catalogue at compile time: the row layouts and the tables.
#pragma once

#include <cstdint>

// Entry types of a pairs row.
enum : uint8_t {
    SCALAR = 1,  // one file, named by the row's path
    TABLE = 2,   // one file per instance: path, then "." and each index value
};

constexpr int PAIRS_NAME_LEN = 80;
constexpr int PAIRS_PATH_LEN = 80;

// A definition row: name, dotted identifier and the syntax, access and
// status keywords. The table ends with a row whose name is null.
struct mib_def_row {
    const char *name;
    const char *asn_dot;
    const char *syntax;
    const char *access;
    const char *status;
};

// A pairs row: where the served object `name` lives. `itemnum` caches the
// item's position in its object files (-1 until the first lookup).
struct pairs_row {
    char name[PAIRS_NAME_LEN];
    int32_t itemnum;
    int8_t index_len;
    char path[PAIRS_PATH_LEN];  // group directory "/" object name, under the registry root
    uint8_t entry_type;         // SCALAR or TABLE
};

// This family's tables.
extern const mib_def_row *const mib_def_table;
extern const int MIB_DEF_COUNT;  // rows before the null row
extern pairs_row *const pairs_table;
extern const int PAIRS_COUNT;

// The object image: one registry object instance as its agent holds it in
// memory and as it is stored, byte for byte, in its registry file.
#pragma once

#include <cstddef>
#include <cstdint>

// Item type codes.
enum : uint8_t { UNSIGNED = 0, SIGNED = 1, STRING = 2, RAW = 3, OID = 4 };
// Item access codes.
enum : uint8_t { RDWR = 0, WR = 1, RD = 2 };
// Item state codes.
enum : uint8_t { DISABLED = 0, ENABLED = 1 };

constexpr int OBJ_PATH_LEN = 100;   // path field, NUL included
constexpr int OBJ_NAME_LEN = 60;    // name field, NUL included
constexpr int OBJ_MAX_INDEX = 15;   // index values in the header
constexpr int ITEM_NAME_LEN = 60;   // item name field, no NUL needed at 60

// Header of an object image (252 bytes). The item records follow it, then
// the data area, all in the same block.
struct mib_obj {
    int32_t mbox;                   // owner mailbox: process that answers sets
    char path[OBJ_PATH_LEN];        // full path of the object file
    char name[OBJ_NAME_LEN];        // group directory "/" file name
    uint32_t key;                   // order key in the owner's object list
    int32_t index[OBJ_MAX_INDEX];   // instance index values
    int32_t index_len;              // number of index values (0: scalar)
    uint32_t size;                  // 252 + 80 * item_count + data_size
    uint32_t item_count;
    uint32_t data_size;
    uint32_t items_word;            // writer's pointer words, 32 bits wide: the offsets
    uint32_t data_word;             // of the items and the data, ignored by readers
};

// One item record (80 bytes).
struct mib_item {
    char name[ITEM_NAME_LEN];       // MIB object name, NUL-padded
    uint16_t max_size;              // bytes reserved for the value
    uint16_t cur_len;               // bytes in use
    uint8_t type;
    uint8_t access;
    uint8_t state;
    uint8_t pad1;
    uint32_t callback_word;         // set callback slot of the owning process, 0 = none
    int32_t value_offset;           // from this record to its value
    uint16_t item_index;            // position of the item
    uint16_t pad2;
};

constexpr uint32_t OBJ_HEADER_SIZE = 252;
constexpr uint32_t ITEM_SIZE = 80;

static_assert(sizeof(mib_obj) == OBJ_HEADER_SIZE);
static_assert(offsetof(mib_obj, mbox) == 0);
static_assert(offsetof(mib_obj, path) == 4);
static_assert(offsetof(mib_obj, name) == 104);
static_assert(offsetof(mib_obj, key) == 164);
static_assert(offsetof(mib_obj, index) == 168);
static_assert(offsetof(mib_obj, index_len) == 228);
static_assert(offsetof(mib_obj, size) == 232);
static_assert(offsetof(mib_obj, item_count) == 236);
static_assert(offsetof(mib_obj, data_size) == 240);
static_assert(offsetof(mib_obj, items_word) == 244);
static_assert(offsetof(mib_obj, data_word) == 248);

static_assert(sizeof(mib_item) == ITEM_SIZE);
static_assert(offsetof(mib_item, name) == 0);
static_assert(offsetof(mib_item, max_size) == 60);
static_assert(offsetof(mib_item, cur_len) == 62);
static_assert(offsetof(mib_item, type) == 64);
static_assert(offsetof(mib_item, access) == 65);
static_assert(offsetof(mib_item, state) == 66);
static_assert(offsetof(mib_item, callback_word) == 68);
static_assert(offsetof(mib_item, value_offset) == 72);
static_assert(offsetof(mib_item, item_index) == 76);

// Set callback of a settable item: phase 1 tests, phase 2 commits.
// Result -1 refuses, 0 accepts and has the file rewritten, other values
// accept without a rewrite.
using set_callback = int (*)(int phase, mib_obj *obj, mib_item *item, const void *value, int len);

// The item records and data area of an image (valid for any image whose
// header has been checked, whether built here or read from a file).
inline mib_item *obj_items(mib_obj *o) {
    return reinterpret_cast<mib_item *>(reinterpret_cast<char *>(o) + OBJ_HEADER_SIZE);
}
inline const mib_item *obj_items(const mib_obj *o) {
    return reinterpret_cast<const mib_item *>(reinterpret_cast<const char *>(o) + OBJ_HEADER_SIZE);
}
inline unsigned char *obj_data(mib_obj *o) {
    return reinterpret_cast<unsigned char *>(o) + OBJ_HEADER_SIZE + ITEM_SIZE * o->item_count;
}
inline const unsigned char *obj_data(const mib_obj *o) {
    return reinterpret_cast<const unsigned char *>(o) + OBJ_HEADER_SIZE + ITEM_SIZE * o->item_count;
}
inline void *item_value(mib_item *it) { return reinterpret_cast<char *>(it) + it->value_offset; }
inline const void *item_value(const mib_item *it) {
    return reinterpret_cast<const char *>(it) + it->value_offset;
}

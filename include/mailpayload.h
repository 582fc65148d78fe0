// Payloads of the C_SET and C_TRAP messages. Both start where mail_msg's
// payload starts (byte 20 of the message) and put each field at the offset
// the same meaning has in the object image header (obj_image.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "agentmsg.h"
#include "obj_image.h"

constexpr int SET_PHASE_TEST = 1;
constexpr int SET_PHASE_COMMIT = 2;

// Fixed part of a set request (248 bytes); the value follows at byte 248,
// then a NUL and 3 spare bytes.
struct set_request {
    int32_t owner;                  // owner mailbox of the object (word 0 of its file)
    char zero1[OBJ_PATH_LEN];
    char obj_name[OBJ_NAME_LEN];    // group/object with its index, NUL-terminated
    int32_t phase;                  // 1 test, 2 commit
    char zero2[64];
    uint32_t size;                  // the message's count: SET_COUNT_BASE + value length
    int32_t item_index;             // position of the item in the object
    int32_t value_len;
    int32_t zero3;
};

// Fixed part of a trap message (248 bytes); n item positions follow at byte
// 248, then the text "Trap-ID=%d\n\n%s", its NUL and 4 spare bytes.
struct trap_msg {
    char zero1[104];
    char obj_name[OBJ_NAME_LEN];    // carrier object's name, or TRAP_NO_OBJECT
    int32_t trap_id;
    int32_t index[OBJ_MAX_INDEX];   // carrier's index values (long form)
    int32_t index_len;              // carrier's index length (long form)
    uint32_t size;                  // the message's count: TRAP_COUNT_BASE + 4 * n + text length
    int32_t var_count;              // n (long form), 0 (short form)
    char zero2[8];
};

constexpr int PAYLOAD_FIXED_SIZE = 248;
// Header, fixed part, the value's NUL and 3 spare bytes.
constexpr int SET_COUNT_BASE = MAIL_HDR_SIZE + PAYLOAD_FIXED_SIZE + 1 + 3;
// Header, fixed part, the text's NUL and 4 spare bytes.
constexpr int TRAP_COUNT_BASE = MAIL_HDR_SIZE + PAYLOAD_FIXED_SIZE + 1 + 4;
constexpr const char *TRAP_NO_OBJECT = "NOOBJNEEDED";

static_assert(SET_COUNT_BASE == 272);
static_assert(TRAP_COUNT_BASE == 273);

static_assert(sizeof(set_request) == PAYLOAD_FIXED_SIZE);
static_assert(offsetof(set_request, owner) == offsetof(mib_obj, mbox));
static_assert(offsetof(set_request, obj_name) == offsetof(mib_obj, name));
static_assert(offsetof(set_request, phase) == 164);
static_assert(offsetof(set_request, size) == offsetof(mib_obj, size));
static_assert(offsetof(set_request, item_index) == 236);
static_assert(offsetof(set_request, value_len) == 240);

static_assert(sizeof(trap_msg) == PAYLOAD_FIXED_SIZE);
static_assert(offsetof(trap_msg, obj_name) == offsetof(mib_obj, name));
static_assert(offsetof(trap_msg, trap_id) == 164);
static_assert(offsetof(trap_msg, index) == offsetof(mib_obj, index));
static_assert(offsetof(trap_msg, index_len) == offsetof(mib_obj, index_len));
static_assert(offsetof(trap_msg, size) == offsetof(mib_obj, size));
static_assert(offsetof(trap_msg, var_count) == 236);

// The value of a set request and the item positions of a trap, behind the
// fixed part.
inline unsigned char *set_value(set_request *r) {
    return reinterpret_cast<unsigned char *>(r) + PAYLOAD_FIXED_SIZE;
}
inline const unsigned char *set_value(const set_request *r) {
    return reinterpret_cast<const unsigned char *>(r) + PAYLOAD_FIXED_SIZE;
}
inline int32_t *trap_items(trap_msg *t) {
    return reinterpret_cast<int32_t *>(reinterpret_cast<char *>(t) + PAYLOAD_FIXED_SIZE);
}
inline const int32_t *trap_items(const trap_msg *t) {
    return reinterpret_cast<const int32_t *>(reinterpret_cast<const char *>(t) + PAYLOAD_FIXED_SIZE);
}
// The trap text behind the n item positions (var_count checked against the
// received count by the caller).
inline const char *trap_text(const trap_msg *t) {
    return reinterpret_cast<const char *>(t) + PAYLOAD_FIXED_SIZE + 4 * t->var_count;
}

// The board's controller group: the status block and two further blocks
// kept in "crqb/ctlr", the board traps raised from their changes, the
// board's overall condition, and the sets of the settable items.
#pragma once

#include <cstdint>

#include "common/objkit.h"
#include "obj_image.h"

// "crqb/ctlr": its items are named as in the catalogue. The data area has a
// fixed size, larger than the values.
using ctlr_k = kit_kind<"crqb", "ctlr">;
constexpr unsigned CTLR_DATA_SIZE = 171;
static_assert(ctlr_k::kind.index_len == 0 && ctlr_k::packed_size <= CTLR_DATA_SIZE);

// InterfaceStatus values.
enum { IFACE_ERROR_REPLY = 1, IFACE_ANSWERED = 2, IFACE_NO_ANSWER = 3 };

// One poll of the controller: 1 done, 0 the board did not answer a block
// (its values are kept, InterfaceStatus shows what the board did).
int do_ctlr();
// A new "crqb/ctlr" for the file `path`, all values zero; null on failure.
mib_obj *ctlr_init(const char *path);
// Refreshes the object from the board's three blocks: 1, or 0 when a block
// got no answer.
int upd_ctlr(mib_obj *ctlr);

// Decodes a status response of a board of class `cls` into the object.
// With `take_fixed` (the first response decoded) the values fixed for the
// process are set too, and *model4 when a class 1 board reports model 4.
void ctlr_decode_status(mib_obj *ctlr, const uint8_t *status, int cls, bool take_fixed, bool *model4);
// The board's overall condition from InterfaceStatus, BatteryStatus,
// SelfTestErrors and the network adapter's condition; 0 when no rule
// gives one.
int ctlr_condition(int interface, int battery, int self_test, int nic);

// Stores the board's 10-byte system id field as SystemId: every byte up to
// its first NUL, all ten when it has none (readers bound the text by the
// item's size).
void ctlr_store_system_id(mib_obj *ctlr, const uint8_t *id);
// The 32-bit value of `item` in `data`, a copy of the object's data area.
int32_t ctlr_item_at(const uint8_t *data, ctlr_k::number item);

// True once a class 1 board has reported model 4.
bool ctlr_model4();
// The network adapter's condition, as its poll step last read it.
void ctlr_set_nic_condition(int condition);
// The adapter's condition the overall condition was last computed from;
// the adapter's first step sets one no board reports, so that its first
// reading counts as a change.
int ctlr_nic_condition_used();
void ctlr_set_nic_condition_used(int condition);

// The set callback of the five settable items.
int ctlr_set_action(int phase, mib_obj *obj, mib_item *item, const void *value, int len);

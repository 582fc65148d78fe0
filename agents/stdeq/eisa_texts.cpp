/*
 * Looks up identifiers in the slot objects already in the registry, without any ROM call, so the
 * answers depend on the EISA walk having run.
 */
#include "agents/stdeq/eisa_texts.h"

#include <cstdlib>
#include <cstring>

#include "agents/stdeq/stdeq.h"
#include "common/agent.h"
#include "common/objkit.h"

namespace {
using slot_k = kit_kind<"stdeq", "slot">;
constexpr slot_k::text BOARD_ID{"vrnSeEisaSlotBoardId"};
}  // namespace

std::string slot_board_id(const mib_obj *slot) {
    const mib_item &it = obj_items(slot)[BOARD_ID.index];
    const auto *t = static_cast<const char *>(item_value(&it));
    // Bounded by the item's size, so a text that fills the item needs no terminating 0.
    return std::string(t, strnlen(t, it.max_size));
}

std::string eisa_slot_board_id(int slot) {
    const std::string name = std::string(STDEQ_GROUP) + "/slot." + std::to_string(slot);
    const mib_obj *o = find_obj(&obj_list, 0, name.c_str());
    return o ? slot_board_id(o) : std::string();
}

unsigned eisa_slot_product(int slot) {
    const std::string id = eisa_slot_board_id(slot);
    // "VRN0601" gives 0x0601, which is 1537; three characters or fewer give 0.
    return id.size() > 3 ? unsigned(std::strtoul(id.c_str() + 3, nullptr, 16)) : 0;
}

/*
 * Polls the firmware's log of corrected memory errors and publishes it as one status object plus
 * up to 17 entry objects, newest first. corr_log_poll runs status_step, which on the first poll
 * sizes the log and allocates the buffer in st(), and then entry_walk, which turns log entries
 * into objects. The walk leaves its finding in st().replace, so a worn-out module it finds first
 * shows in the condition, and raises the replace trap, on the following poll. A set takes the
 * opposite path: the driver clears the entry, then the buffer and the object are brought into
 * line.
 */
#include "agents/health/correctable.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "agents/health/devices.h"
#include "agents/health/health.h"
#include "agents/health/modules.h"
#include "agents/health/state.h"
#include "agents/health/syndrome.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/log.h"
#include "common/obj.h"
#include "common/objkit.h"
#include "mib/catalogue.h"
#include "mib/condition.h"
#include "platform/drvcalls.h"
#include "platform/romcall.h"

namespace {

using status_k = kit_kind<"health", "corr_log_status">;
using entry_k = kit_kind<"health", "corr_log">;
constexpr const mib_cat_kind *status_kind = &status_k::kind;
constexpr const mib_cat_kind *entry_kind = &entry_k::kind;
// The hand-placed offsets and the callback array below rest on this shape, so a catalogue with
// another index or item count stops the build.
static_assert(status_kind->index_len == 0 && status_kind->items.size() == 3);
static_assert(entry_kind->index_len == 1 && entry_kind->items.size() == 6);

// The items' positions, by their names in the catalogue: the entry's
// values lie at offsets of their own (below), not one after another.
enum {
    LOG_STATUS = status_k::number("vrnHeCorrMemLogStatus").index,
    LOG_CONDITION = status_k::number("vrnHeCorrMemLogCondition").index,
    LOG_THRESHOLD = status_k::number("vrnHeCorrMemErrorCntThresh").index,
};
enum {
    ERR_INDEX = entry_k::number("vrnHeCorrMemErrIndex").index,
    ERR_COUNT = entry_k::number("vrnHeCorrMemErrCount").index,
    ERR_TIME = entry_k::bytes("vrnHeCorrMemErrTime").index,
    ERR_DDR = entry_k::bytes("vrnHeCorrMemErrDdr").index,
    ERR_SYNDROME = entry_k::bytes("vrnHeCorrMemErrSyndrome").index,
    ERR_DESC = entry_k::text("vrnHeCorrMemErrDesc").index,
};

// The entry object's data: index, count, time, then the syndrome before
// the DDR word (each high byte first), the description and a spare byte.
constexpr unsigned SYNDROME_AT = 11, DDR_AT = 13, DESC_AT = 15, ENTRY_DATA = 96;
// Entry objects are kept for this many walk positions.
constexpr int MAX_ENTRY_OBJECTS = 17;
constexpr uint8_t CORRECTABLE_LOG = 1;   // BL of the log calls

// NO_NODE also covers a failed query of the correction switch. NO_LOG covers a driver state other
// than 1 and a log without entries.
enum { STATUS_NO_NODE = 1, STATUS_NO_LOG = 2, STATUS_DISABLED = 3, STATUS_ENABLED = 4 };

// This module's part of the agent's state.
corr_log_state &st() { return he().correctable; }

// A CX of 0 asks for the log's size; another value is the byte count to read into a buffer. The
// clear comes first because the callers pass an uninitialised register block.
void rom_log_call(rom_call_regs *r, uint16_t cx) {
    rom_call_clear(r);
    rom_set_word(r, ROM_AX, ROM_FN_ERROR_LOG);
    rom_set_byte(r, ROM_BX, 0, CORRECTABLE_LOG);
    rom_set_word(r, ROM_CX, cx);
}

// The log's size from the firmware. An entry size of 0 gives no log; the
// count is bounded by what a 16-bit byte count can read back.
void size_query() {
    st().entry_count = 0;
    rom_call_regs r;
    rom_log_call(&r, 0);
    // Each return from here on leaves the count at 0, which status_step takes as no log, so no
    // buffer is allocated and later reads fail early.
    if (he().devices.crom < 0 || rom_call(he().devices.crom, &r) != 0 || rom_carry(r) || rom_ah(r) != 0) return;
    // The reply holds the log's total bytes in CX and one entry's size in the high byte of DX: 512
    // bytes of 8-byte entries give 64 entries.
    const unsigned bytes = rom_word(r, ROM_CX), entry_size = rom_byte(r, ROM_DX, 1);
    if (entry_size == 0) {
        log_printf(stderr, "Correctable memory log: entry size 0 from the firmware; no log.\n");
        return;
    }
    st().entry_count = bytes / entry_size;
    // At 8 bytes an entry this is 8191 entries, or 65528 bytes; one more entry would make 65536,
    // which wraps to 0 in CX.
    constexpr unsigned most = 0xFFFF / CORR_ENTRY_SIZE;
    if (st().entry_count > most) {
        log_printf(stderr, "Correctable memory log: %u entries from the firmware; %u read.\n", st().entry_count, most);
        st().entry_count = most;
    }
}

unsigned log_size() { return st().entry_count * CORR_ENTRY_SIZE; }

// Reads the whole log into the buffer: true on success.
bool read_log() {
    // The buffer exists only when the size query found at least one entry, so the entry_count - 1
    // below cannot wrap.
    if (!st().have_buffer || he().devices.crom < 0) return false;
    rom_call_regs r;
    rom_log_call(&r, uint16_t(log_size()));
    rom_set_buffer(&r, ROM_INDEX2, st().log.data(), log_size());
    if (rom_call(he().devices.crom, &r) != 0 || rom_carry(r)) return false;
    st().newest = rom_byte(r, ROM_DX, 0);
    // A newest position outside the log would make the walk index past the buffer, so it is
    // clamped: 70 of 64 entries becomes 63. The warning is logged once, although the log is read
    // on every poll.
    if (st().newest >= st().entry_count) {
        if (!st().warned_newest)
            log_printf(stderr, "Correctable memory log: newest entry %u of %u entries; the last one taken.\n",
                       st().newest, st().entry_count);
        st().warned_newest = true;
        st().newest = st().entry_count - 1;
    }
    return true;
}

corr_entry entry_at(unsigned position) { return corr_entry_decode(&st().log[CORR_ENTRY_SIZE * position]); }

// Condition from the log's entries: degraded while a location that the
// last walk found worn out still has its count.
int entries_condition() {
    // The flag comes from the last walk, but the counts are looked at again because a set may have
    // cleared the entry since. Every entry is checked here, also those beyond the 17 that the walk
    // visits.
    if (!st().replace) return COND_OK;
    for (unsigned p = 0; p < st().entry_count; ++p) {
        const corr_entry e = entry_at(p);
        if (!e.unused() && e.count >= he().memory_layout.corr_error_threshold) return COND_DEGRADED;
    }
    return COND_OK;
}

// Reports to the overall condition; a module to replace raises the replace
// trap once per episode. A log whose correction is switched off is degraded
// but names no module (the disabled trap tells of it).
void report_component(int condition, bool from_entries) {
    switch (condition) {
    case COND_OK:
        // The marker is -1 after any report other than OK. OK is therefore passed on once after
        // such a report and not repeated on later polls.
        if (st().component_marker != -1) return;
        set_component_condition(condition, COMP_CORRECTABLE_LOG);
        // Only a return to OK ends the episode. Passing through failed or other in between does
        // not let the trap be sent again.
        st().replace_trap_sent = false;
        st().component_marker = 0;
        return;
    case COND_DEGRADED:
        set_component_condition(condition, COMP_CORRECTABLE_LOG);
        if (from_entries && !st().replace_trap_sent) {
            // Set before the send and whatever its result, so a failed send is not tried again
            // within the episode.
            st().replace_trap_sent = true;
            corr_log_send_replace_trap();
        }
        break;
    default:
        set_component_condition(condition, COMP_CORRECTABLE_LOG);
        break;
    }
    st().component_marker = -1;
}

int status_step() {
    mib_obj *o = nullptr;
    if (st().first_poll) {
        st().first_poll = false;
        uint32_t state = 0;
        // The state is asked for once and kept for the agent's life; -1 stands for a missing
        // device or a failed query.
        st().ecc_state = he().devices.cecc >= 0 && ecc_state(he().devices.cecc, &state) >= 0 ? int(state) : -1;
        o = cat_create_obj(&obj_list, *status_kind, health_obj_path("corr_log_status").c_str());
        if (!o) return -1;
        obj_set_int(o, LOG_THRESHOLD, he().memory_layout.corr_error_threshold);
        // Only state 1 leads to a log. In any other state the buffer is never allocated and
        // read_log returns false.
        if (st().ecc_state == 1) {
            size_query();
            if (st().entry_count > 0) {
                st().log.assign(log_size(), 0);
                st().have_buffer = true;
                read_log();
            }
        }
    } else {
        o = find_obj(&obj_list, 0, "health/corr_log_status");
        if (!o) return -1;
    }

    // The condition stays at other when there is no log, and also while the event log is present,
    // since this log is then not read.
    int status, condition = COND_OTHER;
    bool from_entries = false;
    if (st().ecc_state == -1) {
        status = STATUS_NO_NODE;
    } else if (st().ecc_state != 1 || log_size() == 0) {
        status = STATUS_NO_LOG;
    } else {
        uint32_t on = 0;
        status = he().devices.cecc < 0 || ecc_correction(he().devices.cecc, &on) < 0 ? STATUS_NO_NODE
                 : on                                                ? STATUS_ENABLED
                                                                     : STATUS_DISABLED;
        if (he().vars.event_log_present == 0) {
            const bool read = read_log();
            // Disabled correction is tested before the read result, so a disabled log whose read
            // fails reports degraded and not failed.
            if (status == STATUS_DISABLED) {
                condition = COND_DEGRADED;
            } else if (!read) {
                condition = COND_FAILED;
            } else {
                condition = entries_condition();
                // Marks the condition as drawn from the entries; without this a degraded report
                // would not raise the replace trap.
                from_entries = true;
            }
        }
    }
    obj_set_int(o, LOG_STATUS, status);
    obj_set_int(o, LOG_CONDITION, condition);
    report_component(condition, from_entries);

    he().objects.write(o, write_rule::on_change);
    // Sent on the change from enabled to disabled, so a log that stays disabled raises it once.
    // The status must already be set in the object, because the trap carries that item.
    if (st().previous_status == STATUS_ENABLED && status == STATUS_DISABLED) {
        const int items[] = {LOG_STATUS};
        send_trap(o, items, 1, mib_cat_fixed_text(TRAP_HE_CORR_MEM_DISABLED), TRAP_HE_CORR_MEM_DISABLED);
    }
    st().previous_status = status;
    return 0;
}

// The value of `item` at `offset` of the data area instead of where the
// catalogue's order puts it.
void place_item(mib_obj *o, int item, unsigned offset) {
    mib_item *it = obj_items(o) + item;
    // Value offsets count from the item's own address and not from the start of the object, hence
    // the subtraction of the item pointer.
    it->value_offset = int32_t(reinterpret_cast<char *>(obj_data(o) + offset) - reinterpret_cast<char *>(it));
}

mib_obj *entry_object(int n) {
    const std::string file = "corr_log." + std::to_string(n);
    // Objects live on in obj_list between polls, so a walk reuses those of earlier walks and
    // creates one only for a position first filled now.
    if (mib_obj *o = find_obj(&obj_list, 0, (std::string(HEALTH_GROUP) + "/" + file).c_str())) return o;
    // The count alone is settable.
    static constexpr std::array<set_callback, entry_k::count> callbacks = [] {
        std::array<set_callback, entry_k::count> c{};
        // The array is indexed by catalogue position; the null callbacks elsewhere leave the other
        // items without a set.
        c[ERR_COUNT] = corr_log_set_action;
        return c;
    }();
    mib_obj *o =
        cat_create_obj(&obj_list, *entry_kind, health_obj_path(file.c_str()).c_str(), ENTRY_DATA, callbacks.data());
    if (!o) return nullptr;
    // Index and count take bytes 0 to 7 and the time 8 to 10, so the syndrome starts at 11 and the
    // DDR word at 13. The 80 bytes of description run from 15 to 94, and byte 95 is the spare.
    place_item(o, ERR_SYNDROME, SYNDROME_AT);
    place_item(o, ERR_DDR, DDR_AT);
    place_item(o, ERR_DESC, DESC_AT);
    return o;
}

void fill_entry(mib_obj *o, unsigned position, const corr_entry &e) {
    // This is the position in the firmware's log, not the number in the object's name.
    // corr_log_set_action uses it to find the entry to clear.
    obj_set_int(o, ERR_INDEX, int32_t(position));
    obj_set_int(o, ERR_COUNT, e.count);
    std::memcpy(item_value(obj_items(o) + ERR_TIME), e.time, sizeof e.time);
    // The words are split by hand so that the published order does not depend on the processor:
    // 0x1234 is stored as 12 34.
    const uint8_t ddr[2] = {uint8_t(e.ddr >> 8), uint8_t(e.ddr)};
    const uint8_t syndrome[2] = {uint8_t(e.syndrome >> 8), uint8_t(e.syndrome)};
    std::memcpy(item_value(obj_items(o) + ERR_DDR), ddr, sizeof ddr);
    std::memcpy(item_value(obj_items(o) + ERR_SYNDROME), syndrome, sizeof syndrome);
    bool replace = false;
    obj_set_text(o, ERR_DESC, corr_entry_describe(e, &replace).c_str());
    // Only ever set here, never cleared, so one worn-out entry counts for the whole walk;
    // entry_walk resets it beforehand.
    if (replace) st().replace = true;
}

// Newest entry first, backwards round the log.
int entry_walk() {
    if (st().ecc_state == 0 || !read_log()) return 0;
    // Reset after the read has succeeded, so a failed read keeps the last walk's finding.
    st().replace = false;
    unsigned p = st().newest;
    const unsigned walked = st().entry_count < unsigned(MAX_ENTRY_OBJECTS) ? st().entry_count : MAX_ENTRY_OBJECTS;
    // With 5 entries and the newest at 2 the order is 2, 1, 0, 4, 3, giving corr_log.0 to
    // corr_log.4.
    for (unsigned n = 0; n < walked; ++n, p = p == 0 ? st().entry_count - 1 : p - 1) {
        const corr_entry e = entry_at(p);
        // n still advances, so an object's number is its distance from the newest entry, and empty
        // entries leave gaps in the numbering.
        if (e.empty()) continue;
        mib_obj *o = entry_object(int(n));
        if (!o) return -1;
        fill_entry(o, p, e);
        he().objects.write(o, write_rule::on_change);
    }
    return 0;
}

// "%2dam", "12pm", "%2dpm".
std::string hour_text(int hour) {
    char buf[8];
    // Hour 9 gives " 9am" and hour 21 " 9pm"; the padding keeps the text four characters wide.
    if (hour < 12) std::snprintf(buf, sizeof buf, "%2dam", hour);
    else if (hour == 12) std::snprintf(buf, sizeof buf, "12pm");
    else std::snprintf(buf, sizeof buf, "%2dpm", hour - 12);
    return buf;
}

}  // namespace

bool corr_entry::unused() const {
    // The count is left out on purpose: a cleared entry has count 0 but keeps its time and
    // location, and must still be published as replaced.
    return hour() == 0 && day() == 0 && month() == 0 && year() == 0 && syndrome == 0 && ddr == 0;
}

corr_entry corr_entry_decode(const uint8_t *b) {
    corr_entry e{};
    e.count = b[0];
    std::memcpy(e.time, b + 1, 3);
    // Both words are stored low byte first: bytes 34 12 give 0x1234.
    e.syndrome = uint16_t(b[4] | b[5] << 8);
    e.ddr = uint16_t(b[6] | b[7] << 8);
    return e;
}

std::string corr_entry_describe(const corr_entry &e, bool *replace) {
    *replace = false;
    // An entry whose module cannot be located gets an empty text and leaves *replace false, so it
    // never asks for a replacement however high its count.
    const int bank = ddr_to_bank(e.ddr);
    if (bank < 0) return "";
    uint8_t board = 0, module = 0, slot = 0;
    if (memory_module_locate(e.syndrome, uint8_t(bank), &board, &module, &slot) != 0) return "";
    const int year = log_full_year(e.time);
    const std::string hour = hour_text(e.hour());
    char text[160];   // the item keeps 79 characters
    // Memory on the system board is described with its count and returns before the threshold
    // test, so it does not raise *replace either.
    if (board == BOARD_NONE) {
        std::snprintf(text, sizeof text, " \t%02d/%02d/%04d  %s\tSystem board (Count = %03d)", e.month(), e.day(),
                      year, hour.c_str(), e.count);
        return text;
    }
    if (module == LOCATE_UNKNOWN || slot == LOCATE_UNKNOWN) return "";
    const char *name = board_kind_name(board);
    if (!name) name = "";
    // Where the module sits and how it is named: a memory board gives its
    // slot; memory type 7 fits modules in pairs.
    char where[32], module_name[32];
    if (board == BOARD_MEMORY) std::snprintf(where, sizeof where, "%.9s board slot %d", name, slot);
    else std::snprintf(where, sizeof where, "%.9s board", name);
    const bool pairs = he().memory_layout.memory_type == 7;
    std::snprintf(module_name, sizeof module_name, pairs ? "Memory Module in Pair %d" : "Memory Module %d", module);
    // Reaching the threshold is enough: with a threshold of 10, count 10 says replace and count 9
    // a corrected event. A count of 0 marks a cleared entry.
    if (e.count >= he().memory_layout.corr_error_threshold) {
        *replace = true;
        std::snprintf(text, sizeof text, "!\t%02d/%02d/%04d %s\t%s, Replace %s", e.month(), e.day(), year,
                      hour.c_str(), where, module_name);
    } else if (e.count == 0) {
        std::snprintf(text, sizeof text, "%s\t%02d/%02d/%04d %s\t%s, %s Replaced", pairs ? "" : " ", e.month(),
                      e.day(), year, hour.c_str(), where, module_name);
    } else {
        std::snprintf(text, sizeof text, " \t%02d/%02d/%04d %s\tCorrected Memory Event", e.month(), e.day(), year,
                      hour.c_str());
    }
    return text;
}

int corr_log_poll() {
    // The status step must come first, as it creates the buffer that the walk reads into.
    if (status_step() != 0) return -1;
    if (he().vars.event_log_present != 0) return 0;
    return entry_walk();
}

int corr_log_send_replace_trap() {
    return send_trap(nullptr, nullptr, 0, mib_cat_fixed_text(TRAP_HE_CORR_MEM_REPLACE), TRAP_HE_CORR_MEM_REPLACE);
}

int corr_log_set_action(int phase, mib_obj *obj, mib_item *item, const void *value, int len) {
    if (item->item_index != ERR_COUNT) return -1;
    int32_t v = 0;
    // At most four bytes are taken, and those a shorter value lacks stay zero.
    std::memcpy(&v, value, len < 4 ? (len > 0 ? len : 0) : 4);
    if (v != 0) return -1;
    const int32_t position = obj_get_int(obj, ERR_INDEX);
    if (!st().have_buffer || position < 0 || unsigned(position) >= st().entry_count) return -1;
    const corr_entry e = entry_at(unsigned(position));
    if (e.empty()) return -1;
    // Phases other than 2 only validate, so everything above must be free of side effects.
    if (phase != 2) return 0;
    if (e.count == 0) return 1;   // already cleared: nothing to do or rewrite
    // The driver goes first: if it refuses, the buffer and the object still show the old count.
    if (he().devices.cecc < 0 || ecc_clear_entry(he().devices.cecc, unsigned(position)) < 0) return -1;
    // The count is the entry's first byte, so position 3 clears byte 24. The next status step then
    // no longer sees the location as worn out, even before the log is read again.
    st().log[CORR_ENTRY_SIZE * unsigned(position)] = 0;
    obj_set_int(obj, ERR_COUNT, 0);
    // The module is no longer to be replaced; the next walk writes the
    // text that says it was.
    auto *desc = static_cast<char *>(item_value(obj_items(obj) + ERR_DESC));
    // Replaces the "!" that asks for a replacement. An empty description stays empty.
    if (desc[0] != '\0') desc[0] = ' ';
    return 0;
}


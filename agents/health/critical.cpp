/*
 * Reads the firmware's critical error log by ROM call and publishes its status and one object for
 * each used entry, newest first, with a text made from the entry's type and data word.
 * crit_log_poll runs status_step, which sizes the log once, reads it into the buffer in st() and
 * records in log_read whether that worked; entry_walk and crit_log_cpu_thresholds depend on that
 * flag and buffer. While the event log is present this log is neither read nor walked. A set marks
 * an entry repaired in the driver first, then in the buffer and the object.
 */
#include "agents/health/critical.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "agents/health/devices.h"
#include "agents/health/health.h"
#include "agents/health/state.h"
#include "agents/health/syndrome.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/log.h"
#include "common/obj.h"
#include "common/objkit.h"
#include "firmware/ev.h"
#include "le_bytes.h"
#include "mib/catalogue.h"
#include "mib/condition.h"
#include "platform/drvcalls.h"
#include "platform/romcall.h"

namespace {

constexpr const mib_cat_kind *status_kind = mib_cat_kind_find(HEALTH_GROUP, "crit_log_status");
constexpr const mib_cat_kind *entry_kind = mib_cat_kind_find(HEALTH_GROUP, "crit_log");
// The positions and the callback array below assume these item counts, so a changed catalogue
// stops the build.
static_assert(status_kind->items.size() == 3 && entry_kind->items.size() == 6);

// The items' positions, by their names in the catalogue.
using status_k = kit_kind<"health", "crit_log_status">;
using entry_k = kit_kind<"health", "crit_log">;
static_assert(status_kind == &status_k::kind && entry_kind == &entry_k::kind);
enum {
    ST_SUPPORTED = status_k::number("vrnHeCritLogSupported").index,
    ST_CONDITION = status_k::number("vrnHeCritLogCondition").index,
    ST_ABEND = status_k::text("vrnHeLastCritErrorAbendMsg").index,
};
enum {
    CE_INDEX = entry_k::number("vrnHeCriticalErrorIndex").index,
    CE_STATUS = entry_k::number("vrnHeCriticalErrorStatus").index,
    CE_TYPE = entry_k::number("vrnHeCriticalErrorType").index,
    CE_TIME = entry_k::bytes("vrnHeCriticalErrorTime").index,
    CE_INFO = entry_k::bytes("vrnHeCriticalErrorInfo").index,
    CE_DESC = entry_k::text("vrnHeCriticalErrorDesc").index,
};
constexpr unsigned ENTRY_SIZE = 276;
constexpr unsigned ABEND_SIZE = 256;
constexpr int32_t NO_LOG = 2, LOG_PRESENT = 3;
constexpr int32_t NOT_REPAIRED = 1, REPAIRED = 2;
constexpr int TYPE_OFFSET = 2;            // the type item shows the type + 2
constexpr size_t TEXT_COLUMN = 20;        // the error text's first character
constexpr uint8_t CPU_THRESHOLD_TYPE = 37;
constexpr const char *STATUS_NAME = "health/crit_log_status";

// This module's part of the agent's state.
crit_log_state &st() { return he().critical; }

// Register block of the error log call: AX D8A2h, BL 0 (critical).
rom_call_regs log_call(uint16_t cx) {
    // The block starts uninitialised, so it is cleared before the three registers are set. A CX of
    // 0 asks for the log's size, another value reads that many bytes.
    rom_call_regs r;
    rom_call_clear(&r);
    rom_set_word(&r, ROM_AX, ROM_FN_ERROR_LOG);
    rom_set_byte(&r, ROM_BX, 0, 0);
    rom_set_word(&r, ROM_CX, cx);
    return r;
}

void size_log() {
    // Set before the call, so a failed size query is not repeated and the agent goes on without a
    // log.
    st().sized = true;
    rom_call_regs r = log_call(0);
    if (rom_call(he().devices.crom, &r) != 0 || rom_carry(r) || rom_ah(r) != 0) return;
    const uint8_t entry_size = rom_byte(r, ROM_DX, 1);
    // An entry size of 0 gives no log rather than a division by zero.
    if (entry_size == 0) return;
    // CX holds the log's total bytes and the high byte of DX one entry's size: 128 bytes of 8-byte
    // entries give 16 entries.
    st().count = rom_word(r, ROM_CX) / entry_size;
    st().log.assign(size_t(CRIT_ENTRY_SIZE) * st().count, 0);
}

bool read_log() {
    // Needs a count above 0, because the newest position is divided by it below; status_step calls
    // this only then.
    rom_call_regs r = log_call(uint16_t(st().log.size()));
    rom_set_buffer(&r, ROM_INDEX2, st().log.data(), uint32_t(st().log.size()));
    if (rom_call(he().devices.crom, &r) != 0 || rom_carry(r)) return false;
    // A newest position beyond the log is taken round into it.
    st().newest = rom_byte(r, ROM_DX, 0) % st().count;
    return true;
}

crit_entry entry_at(unsigned position) { return crit_entry_decode(&st().log[size_t(CRIT_ENTRY_SIZE) * position]); }

int log_condition() {
    // A log that exists but could not be read is a failure, not an empty log; the buffer may hold
    // an earlier read.
    if (!st().log_read) return COND_FAILED;
    for (unsigned p = 0; p < st().count; ++p) {
        const crit_entry e = entry_at(p);
        // One used entry without the repaired mark is enough to degrade the condition. Empty
        // entries are skipped because they too lack the mark.
        if (!e.empty() && !e.repaired) return COND_DEGRADED;
    }
    return COND_OK;
}

int status_step() {
    mib_obj *o;
    // size_log sets the flag, and only after the object exists, so a failed creation is tried
    // again on the next poll.
    if (!st().sized) {
        o = cat_create_obj(&obj_list, *status_kind, health_obj_path("crit_log_status").c_str());
        if (!o) return -1;
        size_log();
    } else {
        o = find_obj(&obj_list, 0, STATUS_NAME);
        if (!o) return -1;
    }
    const bool event_log = he().vars.event_log_present != 0;
    // Stays at other when there is no log or when the event log takes its place.
    int condition = COND_OTHER;
    // Cleared on every poll, so that a failed or omitted read keeps the walk and the threshold
    // scan off old buffer contents.
    st().log_read = false;
    if (st().count == 0) {
        obj_set_int(o, ST_SUPPORTED, NO_LOG);
    } else {
        obj_set_int(o, ST_SUPPORTED, LOG_PRESENT);
        if (!event_log) {
            st().log_read = read_log();
            condition = log_condition();
        }
    }
    obj_set_int(o, ST_CONDITION, condition);
    report_component(condition, COMP_CRITICAL_LOG, &st().component_marker);
    char abend[ABEND_SIZE] = {};
    if (!event_log) {
        uint32_t n = sizeof abend;
        // A failed read may leave part of a text behind, so the whole buffer is cleared again and
        // the item becomes empty.
        if (ev_read("ABEND", abend, &n) != 0) std::memset(abend, 0, sizeof abend);
    }
    // An abend text that fills the buffer is cut to keep its terminator.
    abend[ABEND_SIZE - 1] = '\0';
    obj_set_text(o, ST_ABEND, abend);
    he().objects.write(o, write_rule::on_change);
    return 0;
}

int entry_walk() {
    // log_read is true only if this poll's status step read the log.
    if (st().count == 0 || !st().log_read) return 0;
    // The status alone is settable.
    static constexpr std::array<set_callback, entry_k::count> callbacks = [] {
        std::array<set_callback, entry_k::count> c{};
        // Callbacks are indexed by catalogue position; the entries left null give their items no
        // set.
        c[CE_STATUS] = crit_log_set_action;
        return c;
    }();
    unsigned p = st().newest;
    // Shared by all the descriptions of one walk, so that only the newest flagged entry gets the
    // "*" mark.
    bool flag_open = true;
    // With 4 entries and the newest at 1 the order is 1, 0, 3, 2.
    for (unsigned n = 0; n < st().count; ++n, p = p == 0 ? st().count - 1 : p - 1) {
        const crit_entry e = entry_at(p);
        // Empty entries still use up a number, so the object names can have gaps.
        if (e.empty()) continue;
        const std::string file = "crit_log." + std::to_string(n + 1);
        mib_obj *o = find_obj(&obj_list, 0, (std::string(HEALTH_GROUP) + "/" + file).c_str());
        if (!o) o = cat_create_obj(&obj_list, *entry_kind, health_obj_path(file.c_str()).c_str(), ENTRY_SIZE, callbacks.data());
        if (!o) return -1;
        // The log position, not the number in the object's name; crit_log_set_action finds the
        // entry by it.
        obj_set_int(o, CE_INDEX, int32_t(p));
        obj_set_int(o, CE_STATUS, e.repaired ? REPAIRED : NOT_REPAIRED);
        // A processor threshold entry, type 37, is published as 39.
        obj_set_int(o, CE_TYPE, e.type + TYPE_OFFSET);
        const uint8_t *raw = &st().log[size_t(CRIT_ENTRY_SIZE) * p];
        // Time and data word are copied as the log's raw bytes, in the log's order, not from the
        // decoded fields.
        std::memcpy(item_value(obj_items(o) + CE_TIME), raw + 1, 3);
        std::memcpy(item_value(obj_items(o) + CE_INFO), raw + 4, 4);
        mib_item *desc = obj_items(o) + CE_DESC;
        crit_entry_describe(static_cast<char *>(item_value(desc)), desc->max_size, e, &flag_open);
        he().objects.write(o, write_rule::on_change);
    }
    return 0;
}

// Decides which entries may carry the "*" mark: processor exceptions with bit 8 of the data word
// set, and program terminations or recovery timer expirations with bit 24 set. Type 12 with data
// 0x00000100 qualifies, type 25 with the same data does not.
bool flagged(const crit_entry &e) {
    return (e.type == 12 && (e.info & (1u << 8))) || ((e.type == 25 || e.type == 27) && (e.info & (1u << 24)));
}

// A text with CPU or W3 is used as a printf format and must hold exactly one matching conversion.
// With NONE it is printed through "%s", so a percent sign in it would be plain text.
struct fixed_text {
    uint8_t type;
    const char *text;
    enum { NONE, CPU, W3 } arg;           // CPU: w3 + 1 as %d; W3: w3 as %X
};
// Searched before the switch in crit_error_text, so a type listed here never reaches a case of the
// same number there.
constexpr fixed_text fixed_texts[] = {
    {2, "NMI - Expansion bus master timeout", fixed_text::NONE},
    {3, "NMI - Expansion bus slave timeout", fixed_text::NONE},
    {4, "NMI - Expansion board error", fixed_text::NONE},
    {5, "NMI - Expansion bus arbitration error", fixed_text::NONE},
    {6, "NMI - Processor cache parity error (CPU %d)", fixed_text::CPU},
    {7, "NMI - Processor parity error (CPU %d)", fixed_text::CPU},
    {8, "NMI - System concurrency error", fixed_text::NONE},
    {11, "Error detected at boot up (Error %X) ", fixed_text::W3},
    {13, "Quillmon failure (Error %X)", fixed_text::W3},
    {14, "NMI - Processor internal error (CPU %d)", fixed_text::CPU},
    {15, "NMI - Processor address error 1 (CPU %d)", fixed_text::CPU},
    {16, "NMI - Processor internal error 2 (CPU %d)", fixed_text::CPU},
    {17, "NMI - Processor address error 2 (CPU %d)", fixed_text::CPU},
    {18, "NMI - Processor local error (CPU %d)", fixed_text::CPU},
    {19, "NMI - Failsafe timer expiration", fixed_text::NONE},
    {20, "NMI - Software generated interrupt", fixed_text::NONE},
    {21, "Automatic Server Recovery base memory parity error", fixed_text::NONE},
    {22, "Automatic Server Recovery extended memory parity error", fixed_text::NONE},
    {23, "Automatic Server Recovery reset limit reached", fixed_text::NONE},
    {24, "Automatic Server Recovery parity error", fixed_text::NONE},
    {25, "Abnormal Program Termination", fixed_text::NONE},
    {26, "Automatic Server Recovery Test Event", fixed_text::NONE},
    {27, "NMI - Automatic Server Recovery timer expiration", fixed_text::NONE},
    {30, "ASR detected by ROM", fixed_text::NONE},
    {31, "Fault Tolerant Power Supply Failure.", fixed_text::NONE},
    {34, "slow system battery warning. Replace battery within 7 days to prevent loss of nonvolatile "
         "configuration memory.", fixed_text::NONE},
};

struct coded_text {
    uint8_t code;
    const char *text;
};
constexpr coded_text processor_failures[] = {
    {0x00, "Processor failure - CPU 1 failed"},
    {0x01, "Processor failure - CPU 2 failed"},
    {0x20, "Processor failure on CPU 1 - cache failure"},
    {0x21, "Processor failure on CPU 2 - cache failure"},
    {0x90, "Processor failure on CPU 1 - built in self test failed"},
    {0x91, "Processor failure on CPU 2 - built in self test failed"},
    {0xC0, "Processor failure on CPU 1 secondary cache controller - built in self test failed"},
    {0xC1, "Processor failure on CPU 2 secondary cache controller - built in self test failed"},
};
constexpr coded_text ups_events[] = {
    {0, "UPS - O/S shutdown initiated after A/C line failure"},
    {1, "UPS - Battery depletion detected during A/C line failure with auto shutdown disabled"},
    {2, "UPS - User initiated shutdown after A/C line failure"},
};

template <size_t N>
const char *coded(const coded_text (&table)[N], uint8_t code, const char *other) {
    // The code must match exactly: for processor failures 0x21 finds the cache failure of CPU 2,
    // while 0x22 falls back to `other`.
    for (const coded_text &c : table)
        if (c.code == code) return c.text;
    return other;
}

void memory_error_text(char *buf, size_t size, const crit_entry &e) {
    // The data word holds the syndrome in its low half and the DDR word in its high half:
    // 0x12345678 gives syndrome 0x5678 and DDR 0x1234.
    const uint16_t syndrome = uint16_t(e.info);
    const uint16_t ddr = uint16_t(e.info >> 16);
    const int bank = ddr_to_bank(ddr);
    // Each failed lookup falls back to a less exact text: raw words without a bank, then the bank
    // alone. The test must also precede the cast to uint8_t below, which would turn a negative
    // bank into a valid-looking one.
    if (bank < 0) {
        std::snprintf(buf, size, "NMI - Uncorrectable memory error (DDR %x, Syndrome %x)", ddr, syndrome);
        return;
    }
    uint8_t board = 0, module = 0, slot = 0;
    if (memory_module_locate(syndrome, uint8_t(bank), &board, &module, &slot) != 0) {
        // Banks count from 0 in the code and from 1 in the text, so bank 0 is shown as Bank 1.
        std::snprintf(buf, size, "NMI - Uncorrectable memory error (Bank %d)", bank + 1);
        return;
    }
    if (board == BOARD_NONE) {
        std::snprintf(buf, size, "NMI - Uncorrectable memory error (System Memory");
        return;
    }
    const char *name = board_kind_name(board);
    if (!name) name = "Unknown";
    // Memory type 7 fits modules in pairs, so the number then names a pair. Both formats of each
    // choice take the same arguments in the same order.
    const bool pairs = he().memory_layout.memory_type == 7;
    if (module == LOCATE_UNKNOWN || slot == LOCATE_UNKNOWN)
        std::snprintf(buf, size, "NMI - Uncorrectable memory error (%.9s, Bank %d)", name, bank + 1);
    else if (board == BOARD_MEMORY)
        std::snprintf(buf, size,
                      pairs ? "NMI - Uncorrectable memory error (%.9s, Slot %d, Memory Module pair %d) "
                            : "NMI - Uncorrectable memory error (%.9s, Slot %d, Memory Module %d) ",
                      name, slot, module);
    else
        std::snprintf(buf, size,
                      pairs ? "NMI - Uncorrectable memory error (%.9s, Memory Module Pair %d)"
                            : "NMI - Uncorrectable memory error (%.9s, SIMM %d)",
                      name, module);
}

}  // namespace

crit_entry crit_entry_decode(const uint8_t *b) {
    crit_entry e{};
    // The first byte holds the type in its low seven bits and the repaired mark in the top bit:
    // 0xA5 is a repaired entry of type 37.
    e.type = b[0] & 0x7F;
    e.repaired = (b[0] & 0x80) != 0;
    std::memcpy(e.time, b + 1, 3);
    e.info = le32(b + 4);
    return e;
}

void crit_error_text(char *buf, size_t size, const crit_entry &e) {
    // A buffer without room for a terminator is left untouched.
    if (size == 0) return;
    buf[0] = '\0';
    const uint32_t w = e.info;
    for (const fixed_text &f : fixed_texts) {
        if (f.type != e.type) continue;
        // Processors are counted from 0 in the log and from 1 in the text.
        if (f.arg == fixed_text::CPU) std::snprintf(buf, size, f.text, e.w(3) + 1);
        else if (f.arg == fixed_text::W3) std::snprintf(buf, size, f.text, e.w(3));
        else std::snprintf(buf, size, "%s", f.text);
        return;
    }
    switch (e.type) {
    case 1: memory_error_text(buf, size, e); break;
    case 9: std::snprintf(buf, size, "%s", coded(processor_failures, e.w(3), "Processor failure - unknown type")); break;
    case 10:
        std::snprintf(buf, size,
                      w & (1u << 16) ? "Caution temperature exceeded (Sensor %d, Auto Shutdown initiated)"
                                     : "Caution temperature exceeded (Sensor %d)",
                      e.w(3));
        break;
    case 12: std::snprintf(buf, size, "Processor exception (CPU %d, Exception %X)", e.w(2) + 1, e.w(3)); break;
    case 28: std::snprintf(buf, size, "%s", w & (1u << 16) ? "Fan failure, Auto Shutdown initiated" : "Fan failure"); break;
    case 29:
        std::snprintf(buf, size, "%s",
                      coded(ups_events, e.w(3),
                            "UPS - O/S shutdown initiated or battery almost depleted after \nA/C line failure"));
        break;
    case 32:
        std::snprintf(buf, size, "PCI bus parity error detected (bus %d) (device %d) (function %d)", e.w(3),
                      (w >> 19) & 0x1F, (w >> 16) & 7);
        break;
    case 33:
        std::snprintf(buf, size, "An Advanced Diagnostic Error occurred and was logged. (error code %d)",
                      int(w & 0xFFFFF));
        break;
    case 35:
        std::snprintf(buf, size, "%s",
                      w & 1 ? "A non-recoverable data parity error has occurred externally on the processor bus"
                            : "A non-recoverable address parity error has occurred externally on the processor bus");
        break;
    case 36:
        if (e.w(1) == 1)
            std::snprintf(buf, size, "A CPU power module has failed  (slot %d, converter socket %d)", e.w(2), e.w(3));
        else if (e.w(1) == 2)
            std::snprintf(buf, size, "A PCI power module has failed (converter socket %d)", e.w(3));
        else
            std::snprintf(buf, size, "An I/O power module has failed (converter socket %d)", e.w(3));
        break;
    case 37:
        std::snprintf(buf, size,
                      e.w(2) == 2 ? "A CPU has passed an internal corrected error threshold - Excessive interal ECC "
                                    "cache errors (slot %d, cpu %d)."
                                  : "A CPU has passed an internal corrected error threshold (slot %d, cpu %d).",
                      e.w(0), e.w(1));
        break;
    default: std::snprintf(buf, size, "Unknown error (Type %d)", e.type); break;
    }
}

void crit_entry_describe(char *buf, size_t size, const crit_entry &e, bool *flag_open) {
    // Clears the whole item, so that nothing of a longer earlier text remains and the copy at the
    // end is terminated. The size must be at least 1.
    std::memset(buf, 0, size);
    std::string text = e.repaired ? "  " : "! ";
    // Once the mark has been given, later entries leave out its two characters altogether; the
    // resize below makes up for the difference.
    if (*flag_open) {
        const bool mark = flagged(e);
        text += mark ? "* " : "  ";
        if (mark) *flag_open = false;
    }
    char hour[8];
    const int h = e.hour();
    if (h == 0) std::snprintf(hour, sizeof hour, "12am");
    else if (h < 12) std::snprintf(hour, sizeof hour, "%2dam", h);
    else if (h == 12) std::snprintf(hour, sizeof hour, "12pm");
    else std::snprintf(hour, sizeof hour, "%2dpm", h - 12);
    char time[32];
    std::snprintf(time, sizeof time, "%02d/%02d/%04d %s    ", e.month(), e.day(), e.year(), hour);
    text += time;
    // The error text starts at its column, over the end of the time text.
    text.resize(TEXT_COLUMN, ' ');
    char error[256];
    crit_error_text(error, sizeof error, e);
    text += error;
    // A text longer than the item is cut, keeping the last byte as terminator.
    std::memcpy(buf, text.data(), std::min(text.size(), size - 1));
}

int crit_log_poll() {
    // The status step comes first because it sizes and reads the log that the walk publishes.
    if (status_step() != 0) return -1;
    if (he().vars.event_log_present != 0) return 0;
    return entry_walk();
}

int crit_log_set_action(int phase, mib_obj *obj, mib_item *item, const void *value, int len) {
    int32_t v = 0;
    // Copies at most four bytes; those a shorter value lacks stay zero.
    std::memcpy(&v, value, len < 4 ? (len > 0 ? len : 0) : 4);
    // Repaired is the only value accepted, so an entry cannot be set back to not repaired.
    if (item->item_index != CE_STATUS || v != REPAIRED) return -1;
    const int32_t position = obj_get_int(obj, CE_INDEX);
    if (position < 0 || unsigned(position) >= st().count) return -1;
    const crit_entry e = entry_at(unsigned(position));
    if (e.empty()) return -1;
    // Phase 1 only validates. An entry already repaired succeeds in any phase without a driver
    // call.
    if (phase == 1 || e.repaired) return 0;
    // The driver goes first, so that a refusal leaves the buffer and the object as they were.
    if (he().devices.cecc < 0 || ecc_mark_repaired(he().devices.cecc, unsigned(position)) != 0) return -1;
    // Adds the repaired mark and keeps the type, 0x25 becoming 0xA5, so that a threshold scan
    // before the next read already leaves the entry out.
    st().log[size_t(CRIT_ENTRY_SIZE) * unsigned(position)] |= 0x80;
    obj_set_int(obj, CE_STATUS, REPAIRED);
    return 0;
}

bool crit_log_cpu_thresholds(std::vector<cpu_location> *out) {
    out->clear();
    // False means that the log was not read, which differs from true with an empty list:
    // cpu_flags_poll then sets no flags and keeps the handshake open.
    if (!st().log_read) return false;
    for (unsigned p = 0; p < st().count; ++p) {
        const crit_entry e = entry_at(p);
        // Repaired entries no longer count. A processor logged twice is listed twice, which merely
        // sets its flag again.
        if (!e.empty() && e.type == CPU_THRESHOLD_TYPE && !e.repaired) out->push_back({e.w(0), e.w(1)});
    }
    return true;
}


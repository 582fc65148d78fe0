/*
 * Decodes the packed revision blocks into dates and named entries, then publishes them as objects.
 * boardrev_parse drives the work: it stores both dates in sinfo, decodes the two blocks and walks
 * the slots, pairing each current entry with its earlier revision. The sinfo object must exist
 * before the call. Within a slot the board itself takes index 0 and the other entries follow in
 * block order.
 */
#include "agents/stdeq/boardrev.h"

#include <cstdio>
#include <cstring>

#include "agents/stdeq/builders.h"
#include "agents/stdeq/geteisa.h"
#include "agents/stdeq/sysinfo.h"
#include "common/log.h"
#include "common/objkit.h"

namespace {

// Indexed by the low five bits of the revision byte. I, O, Q, S, U and V are left out, so the
// index is not simply the place in the alphabet: 9 is "J".
constexpr const char *letters[32] = {" ", "A", "B", "C", "D", "E", "F", "G", "H", "J", "K",
                                     "L", "M", "N", "P", "R", "T", "W", "X", "Y", "Z", "AA",
                                     "AB", "AC", "AD", "AE", "AF", "AG", "AH", "AJ", "AK", "AL"};
// Indexed by the top three bits: the lowest of them adds 4, the upper two count from 1. Byte 0x22
// gives letter 2 and digit 1, hence "B ver 5".
constexpr char digits[8] = {'1', '5', '2', '6', '3', '7', '4', '8'};
// An entry needs six bytes because entry_at reads up to e[5].
constexpr size_t FIRST_ENTRY = 4, ENTRY_MIN = 6, NAME_MAX = 16;
constexpr int PHYSICAL_SLOTS = 16;

using boardrev_k = kit_kind<"stdeq", "boardrev">;

// The high half of e[4] is the slot unless the name settles it: 'P', 1 and 0x20 in e[4] give
// "Processor 1" in slot 2. The "SY" test must precede the plain 'S' one, which would read 'Y' as
// slot 89.
revision_entry entry_at(const uint8_t *e) {
    char name[NAME_MAX + 8];
    int slot = e[4] >> 4;
    const char kind = char(e[1]), num = char(e[2]);
    if (kind == 'S' && num == 'Y') std::snprintf(name, sizeof name, "System Board"), slot = 0;
    else if (kind == 'S') std::snprintf(name, sizeof name, "Slot %d", e[2]), slot = e[2];
    else if (kind == 'R') std::snprintf(name, sizeof name, "Riser Board"), slot = 0;
    else if (kind == 'P') std::snprintf(name, sizeof name, "Processor %d", e[2]);
    else if (kind == 'M') std::snprintf(name, sizeof name, "Memory %d", e[2]);
    else if (e[2] < '0') std::snprintf(name, sizeof name, "%c%d", kind, e[2]);
    else std::snprintf(name, sizeof name, "%c%c", kind, num);
    name[NAME_MAX] = '\0';
    char rev[16];
    std::snprintf(rev, sizeof rev, "%.2s ver %c", letters[e[5] & 0x1F], digits[e[5] >> 5]);
    return {name, slot, rev};
}

bool own_board(const revision_entry &e) { return e.name.rfind("Slot ", 0) == 0 || e.name == "System Board"; }

// Slot and name must both agree, as a name such as "Processor 1" may occur in several slots.
std::string previous_of(const std::vector<revision_entry> &prev, const revision_entry &e) {
    for (const revision_entry &p : prev)
        if (p.slot == e.slot && p.name == e.name) return p.revision;
    return "N/A";
}

int make(const revision_entry &e, int index, const std::vector<revision_entry> &prev) {
    const int slot = eisa_physical_slot(e.slot);
    const kit_object<boardrev_k> o(boardrev_object(1, slot, index));
    if (!o) {
        log_printf(stderr, "boardrev: cannot create boardrev.%d.%d\n", slot, index);
        return -1;
    }
    o.set("vrnSiBoardRevSlotIndex", slot);
    o.set("vrnSiBoardRevIndex", index);
    o.set_text("vrnSiBoardRevId", e.name.c_str());
    o.set_text("vrnSiBoardRevCur", e.revision.c_str());
    o.set_text("vrnSiBoardRevPrev", previous_of(prev, e).c_str());
    // The creating call has already written the file, so this second call finds the object and
    // writes it again with the values set above.
    return boardrev_object(0, slot, index) ? 0 : -1;
}

}  // namespace

std::string boardrev_date(const revision_block &b) {
    if (b.size() < FIRST_ENTRY) return "";
    // The fields cross byte borders: bytes 0xE0, 0x59, 0x18 give day 7 + 8 = 15, month 6 and year
    // 1 + 96 = 97.
    const unsigned day = (b[1] >> 5) | (b[2] & 3u) << 3, month = (b[2] >> 2) & 0xFu,
                   year = (b[2] >> 6) | (b[3] & 0x1Fu) << 2;
    return revision_date_text(month, day, year);
}

std::vector<revision_entry> boardrev_entries(const revision_block &b) {
    std::vector<revision_entry> out;
    if (b.empty()) return out;
    // The block's length byte, bounded by the bytes the block has.
    const size_t end = b[0] + 1u < b.size() ? b[0] + 1u : b.size();
    // With a length byte of 15, entries of six bytes start at 4 and 10 and end at 16. A zero
    // length ends the list quietly; a misfit is logged, and the entries before it are kept.
    for (size_t at = FIRST_ENTRY; at < end && at < b[0];) {
        const size_t n = b[at];
        if (n == 0) break;
        if (n < ENTRY_MIN || at + n > end) {
            log_printf(stderr, "boardrev: entry of %zu bytes at %zu does not fit the block\n", n, at);
            break;
        }
        out.push_back(entry_at(b.data() + at));
        at += n;
    }
    return out;
}

int boardrev_parse(const revision_block &current, const revision_block &previous) {
    const kit_object<sinfo_k> si = sinfo_obj();
    if (!si) return -1;
    if (!current.empty() && !boardrev_date(current).empty())
        si.set_text("vrnSiCurRevDate", boardrev_date(current).c_str());
    if (!previous.empty() && !boardrev_date(previous).empty())
        si.set_text("vrnSiPrevRevDate", boardrev_date(previous).c_str());
    if (current.empty()) return 0;
    const std::vector<revision_entry> cur = boardrev_entries(current), prev = boardrev_entries(previous);
    for (int s = 0; s < PHYSICAL_SLOTS; ++s) {
        const revision_entry *own = nullptr;
        for (const revision_entry &e : cur)
            if (e.slot == s && own_board(e)) {
                own = &e;
                break;
            }
        // A slot without its own board's entry gets no objects at all.
        if (!own) continue;
        if (make(*own, 0, prev) != 0) return -1;
        // k advances only when an entry is made, so the indexes of a slot have no gaps.
        int k = 1;
        for (const revision_entry &e : cur)
            if (e.slot == s && !own_board(e) && make(e, k++, prev) != 0) return -1;
    }
    return 0;
}

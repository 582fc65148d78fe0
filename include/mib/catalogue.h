// The MIB catalogue: every kind of registry object that the agents write,
// with its group directory, object name, index form and items in file
// order, and every MIB definition of both build families. The Peer Manager's
// definition and pairs tables are built from it at compile time, and the
// agents take their object layouts from it, so an item name and the pairs row
// that serves it cannot drift apart.
//
// Everything here is constexpr: usable in constant expressions and at run
// time alike, with nothing to parse or build when a program starts.
//
// An agent takes the items of an object kind in their order:
//     constexpr const mib_cat_kind *kind = mib_cat_kind_find("health", "asr");
//     static_assert(kind && kind->index_len == 0);
//     for (std::size_t i = 0; i < kind->items.size(); ++i) {
//         const mib_cat_item &it = kind->items[i];
//         define_item(i, &items[i], it.name, it.size, it.type, it.access, it.state,
//                     value_of(i), callback_of(i));
//     }
// and may pin an item's position at compile time:
//     static_assert(mib_cat_item_index(*kind, "vrnHeAsrPagerNumber") == 10);
#pragma once

#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

#include "mib/cat_types.h"
#include "mib/da.h"
#include "mib/fca.h"
#include "mib/he.h"
#include "mib/sb.h"
#include "mib/scsi.h"
#include "mib/se.h"
#include "mib/si.h"
#include "mib/sm2.h"
#include "mib/ss.h"

// Every MIB group of both build families.
inline constexpr const mib_cat_group *mib_catalogue[] = {
    &mib_group_se, &mib_group_si, &mib_group_he, &mib_group_sm2,
    &mib_group_da, &mib_group_scsi, &mib_group_sb, &mib_group_ss, &mib_group_fca,
};

// Where a group, or a kind, trap or carrier (the row in its group's list),
// stands in the catalogue; group -1 when absent. The tests "is it
// catalogued" below compare these positions, not addresses with null: GCC
// cannot fold such a comparison in a constant expression when null pointer
// checks are kept (-fno-delete-null-pointer-checks, as -fsanitize=null
// sets), so a static_assert of one would not compile.
struct mib_cat_position {
    int group = -1;
    size_t row = 0;
};

constexpr mib_cat_position mib_cat_group_position(int group) {
    for (size_t g = 0; g < std::size(mib_catalogue); ++g)
        if (mib_catalogue[g]->group == group) return {int(g)};
    return {};
}

// Where two kinds share a path (only in a group that no program writes),
// the first.
constexpr mib_cat_position mib_cat_kind_position(std::string_view dir, std::string_view object) {
    for (size_t g = 0; g < std::size(mib_catalogue); ++g)
        for (size_t k = 0; k < mib_catalogue[g]->kinds.size(); ++k)
            if (dir == mib_catalogue[g]->kinds[k].dir && object == mib_catalogue[g]->kinds[k].object)
                return {int(g), k};
    return {};
}

// The group with that sub-identifier, or null.
constexpr const mib_cat_group *mib_cat_group_find(int group) {
    const mib_cat_position at = mib_cat_group_position(group);
    return at.group < 0 ? nullptr : mib_catalogue[at.group];
}
constexpr bool mib_cat_group_known(int group) { return mib_cat_group_position(group).group >= 0; }

// The object kind of files "<dir>/<object>[.<index>...]", or null.
constexpr const mib_cat_kind *mib_cat_kind_find(std::string_view dir, std::string_view object) {
    const mib_cat_position at = mib_cat_kind_position(dir, object);
    return at.group < 0 ? nullptr : &mib_catalogue[at.group]->kinds[at.row];
}
constexpr bool mib_cat_kind_known(std::string_view dir, std::string_view object) {
    return mib_cat_kind_position(dir, object).group >= 0;
}

// The object kind of an object name such as "health/corr_log.3" (the group
// directory, "/", the object name and its index values), or null.
constexpr const mib_cat_kind *mib_cat_kind_of(std::string_view name) {
    std::string_view::size_type slash = name.find('/');
    if (slash == std::string_view::npos) return nullptr;
    std::string_view dir = name.substr(0, slash);
    std::string_view rest = name.substr(slash + 1);
    return mib_cat_kind_find(dir, rest.substr(0, rest.find('.')));
}

// The carrier of a trap, or null (traps that carry no variables, or whose
// carrier is an ordinary object of a kind).
constexpr mib_cat_position mib_cat_carrier_position(int trap) {
    for (size_t g = 0; g < std::size(mib_catalogue); ++g)
        for (size_t c = 0; c < mib_catalogue[g]->carriers.size(); ++c)
            if (mib_catalogue[g]->carriers[c].trap == trap) return {int(g), c};
    return {};
}
constexpr const mib_cat_carrier *mib_cat_carrier_find(int trap) {
    const mib_cat_position at = mib_cat_carrier_position(trap);
    return at.group < 0 ? nullptr : &mib_catalogue[at.group]->carriers[at.row];
}

// The catalogue's row of a trap id, or null.
constexpr mib_cat_position mib_cat_trap_position(int id) {
    for (size_t g = 0; g < std::size(mib_catalogue); ++g)
        for (size_t t = 0; t < mib_catalogue[g]->traps.size(); ++t)
            if (mib_catalogue[g]->traps[t].id == id) return {int(g), t};
    return {};
}
constexpr const mib_cat_trap *mib_cat_trap_find(int id) {
    const mib_cat_position at = mib_cat_trap_position(id);
    return at.group < 0 ? nullptr : &mib_catalogue[at.group]->traps[at.row];
}

// The fixed text of a trap, or null (no such trap, or its agent formats
// the text).
constexpr const char *mib_cat_trap_text(int id) {
    const mib_cat_position at = mib_cat_trap_position(id);
    return at.group < 0 ? nullptr : mib_catalogue[at.group]->traps[at.row].text;
}

// The fixed text of a trap, at compile time: a trap without one does not
// build.
consteval const char *mib_cat_fixed_text(int id) {
    const char *text = mib_cat_trap_text(id);
    if (!text) throw "the trap has no fixed text";
    return text;
}

// A trap with its fixed text, for tables of traps and the functions that
// send them: made at compile time from a trap id, and a trap without a
// fixed text does not build.
//     constexpr struct { int value; mib_cat_fixed_trap trap; } rules[] = {{3, TRAP_HE_PS_DEGRADED}};
struct mib_cat_fixed_trap {
    int id;
    const char *text;
    consteval mib_cat_fixed_trap(int trap) : id(trap), text(mib_cat_fixed_text(trap)) {}
};

// Every trap id is listed once, under the group whose number x 1000 it
// starts from, and every carrier is the carrier of a listed trap.
constexpr bool mib_cat_traps_sound() {
    for (size_t g = 0; g < std::size(mib_catalogue); ++g) {
        const mib_cat_group &grp = *mib_catalogue[g];
        for (size_t t = 0; t < grp.traps.size(); ++t) {
            const mib_cat_position at = mib_cat_trap_position(grp.traps[t].id);
            if (grp.traps[t].id / 1000 != grp.group || at.group != int(g) || at.row != t) return false;
        }
        for (size_t c = 0; c < grp.carriers.size(); ++c) {
            if (mib_cat_trap_position(grp.carriers[c].trap).group < 0) return false;
            for (size_t h = 0; h < std::size(mib_catalogue); ++h)
                for (size_t d = 0; d < mib_catalogue[h]->carriers.size(); ++d)
                    if (mib_catalogue[h]->carriers[d].trap == grp.carriers[c].trap && (h != g || d != c))
                        return false;
        }
    }
    return true;
}
static_assert(mib_cat_traps_sound());

// Whether the trap carries its variables in a carrier of its own.
constexpr bool mib_cat_carried(int trap) { return mib_cat_carrier_position(trap).group >= 0; }

// The traps that ride on carriers; the others carry items of the object
// whose change they report, or nothing.
static_assert(mib_cat_carried(TRAP_HE_SENSOR_DEGRADED));
static_assert(mib_cat_carried(TRAP_FCA_LOGDRV_STATUS) && mib_cat_carried(TRAP_FCA_SPARE_STATUS) &&
              mib_cat_carried(TRAP_FCA_PHYDRV_STATUS) && mib_cat_carried(TRAP_FCA_ACCEL_STATUS) &&
              mib_cat_carried(TRAP_FCA_ACCEL_BAD_DATA) && mib_cat_carried(TRAP_FCA_ACCEL_BATTERY) &&
              mib_cat_carried(TRAP_FCA_CTLR_STATUS));
static_assert(mib_cat_carried(TRAP_SS_UPS_STATUS) && mib_cat_carried(TRAP_SS_TEMP_SENSOR_STATUS) &&
              mib_cat_carried(TRAP_SS_FAN_MODULE_STATUS) && mib_cat_carried(TRAP_SS_POWER_SUPPLY_STATUS));

// Position of the named item in the kind's item order, or -1.
constexpr int mib_cat_item_index(const mib_cat_kind &kind, std::string_view name) {
    for (std::size_t i = 0; i < kind.items.size(); ++i)
        if (name == kind.items[i].name) return static_cast<int>(i);
    return -1;
}

// The group of an object kind (the group it is listed under), or 0.
constexpr int mib_cat_kind_group(const mib_cat_kind &kind) {
    for (const mib_cat_group *g : mib_catalogue)
        for (const mib_cat_kind &k : g->kinds)
            if (&k == &kind) return g->group;
    return 0;
}

// Whether the item has a definition row of its own, and a pairs row.
constexpr bool mib_cat_defined(const mib_cat_item &it) {
    return it.oid != nullptr && !(it.marks & CAT_SHADOWED);
}
constexpr bool mib_cat_paired(const mib_cat_item &it) {
    return it.oid != nullptr && !(it.marks & CAT_NOT_SERVED);
}

// Keyword codes of an item's definition row.
constexpr int mib_cat_syntax(const mib_cat_item &it) {
    if (it.syntax) return it.syntax;
    switch (it.type) {
    case STRING: return VRN_SYN_DISPLAYSTRING;
    case RAW: return VRN_SYN_OCTETSTRING;
    case OID: return VRN_SYN_OBJECTID;
    default: return VRN_SYN_INTEGER;
    }
}
constexpr int mib_cat_access(const mib_cat_item &it) {
    bool settable = it.access == RDWR || it.access == WR || (it.marks & CAT_MIB_RW);
    return settable ? VRN_ACC_READ_WRITE : VRN_ACC_READ_ONLY;
}
constexpr int mib_cat_status(const mib_cat_item &it) {
    return (it.marks & CAT_DEPRECATED) ? VRN_STAT_DEPRECATED : VRN_STAT_MANDATORY;
}

// The keywords as the MIB spells them; null for a code without one.
constexpr const char *mib_syntax_keyword(int code) {
    constexpr const char *words[] = {nullptr, "Aggregate", "Counter", "DisplayString", "Gauge",
                                     "INTEGER", "IpAddress", "NetworkAddress", "ObjectID",
                                     "OctetString", "PhysAddress", "TimeTicks"};
    return code > 0 && code < static_cast<int>(std::size(words)) ? words[code] : nullptr;
}
constexpr const char *mib_access_keyword(int code) {
    constexpr const char *words[] = {nullptr, "not-accessible", "read-only", "read-write"};
    return code > 0 && code < static_cast<int>(std::size(words)) ? words[code] : nullptr;
}
constexpr const char *mib_status_keyword(int code) {
    constexpr const char *words[] = {nullptr, "deprecated", "mandatory"};
    return code > 0 && code < static_cast<int>(std::size(words)) ? words[code] : nullptr;
}

// A dotted identifier taken apart at compile time (for checks and for
// tables of sub-identifiers); len is -1 for text that is not a plain
// dotted decimal identifier of at most 32 sub-identifiers.
struct mib_cat_oid {
    uint32_t ids[32] = {};
    int len = 0;
};
constexpr mib_cat_oid mib_cat_parse_oid(std::string_view text) {
    mib_cat_oid o;
    if (text.empty()) { o.len = -1; return o; }
    uint64_t v = 0;
    bool digits = false;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (!digits || o.len == 32) { o.len = -1; return o; }
            o.ids[o.len++] = static_cast<uint32_t>(v);
            v = 0;
            digits = false;
        } else if (text[i] >= '0' && text[i] <= '9') {
            v = v * 10 + static_cast<uint64_t>(text[i] - '0');
            if (v > 0xFFFFFFFFu) { o.len = -1; return o; }
            digits = true;
        } else {
            o.len = -1;
            return o;
        }
    }
    return o;
}

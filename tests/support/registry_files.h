// Registry files for tests of the Peer Manager's lookups: objects of kinds
// of the MIB catalogue written under the family's registry root (below
// VLX_ROOT) with the stub agent's values, and the object identifiers that
// name their items.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_obj.h"
#include "common/paths.h"
#include "family.h"

// Kinds of this family's catalogue the tests use: two of its first group
// (a scalar holding the group's revision and condition items, and a table
// of one index value), and three of a later group.
struct family_kinds {
    const char *first_scalar;
    const char *first_table;
    const char *later_scalar;
    const char *later_table;   // 1 index value
    const char *later_table2;  // 2 index values
};
#if defined(VLX_FAMILY_SERVER)
inline constexpr family_kinds KINDS = {"stdeq/misc", "stdeq/cpu", "health/asr", "health/corr_log",
                                       "health/temperature"};
#else
inline constexpr family_kinds KINDS = {"arx/misc", "arx/ctlr", "fca/misc", "fca/host", "fca/array"};
#endif

// A scalar kind of this family whose agent takes sets: a settable number
// item, a settable text item ("": none in the storage family's catalogue) and
// an item the file marks read-only.
struct settable_kind {
    const char *kind;
    const char *number_item;
    const char *text_item;
    const char *read_only_item;
};
#if defined(VLX_FAMILY_SERVER)
inline constexpr settable_kind SETTABLE = {"health/asr", "vrnHeAsrStatus", "vrnHeAsrPagerMessage", "vrnHeAsrCondition"};
#else
inline constexpr settable_kind SETTABLE = {"arx/misc", "vrnDaOsCommonPollFreq", "", "vrnDaMibCondition"};
#endif

// The catalogue kind "dir/object"; throws when there is none.
inline const mib_cat_kind &kind_of(std::string_view name) {
    const mib_cat_kind *k = mib_cat_kind_of(name);
    if (!k) throw std::invalid_argument("no catalogue kind " + std::string(name));
    return *k;
}

// "dir/object" with the index values joined by ".".
inline std::string instance_name(std::string_view kind, const std::vector<int> &index) {
    std::string name(kind);
    for (int v : index) name += "." + std::to_string(v);
    return name;
}

// The registry file of an object name.
inline std::string registry_file(const std::string &name) { return registry_root() + "/" + name; }

// Writes the file `name` ("dir/object[.index]") with these items and
// `mbox` as owner, values as the stub agent gives them and then changed by
// `edit`. False when the object could not be made or written.
inline bool write_items_obj(const std::string &name, std::span<const mib_cat_item> items, bool has_index,
                            int mbox = 4242, const std::function<void(mib_obj *)> &edit = {}) {
    set_obj_mbox(mbox);
    mib_obj *obj = cat_create_items_obj(nullptr, items, has_index, registry_file(name).c_str());
    if (!obj) return false;
    fill_kind_values(obj);
    if (edit) edit(obj);
    bool ok = log_data(obj) == 0;
    std::free(obj);
    return ok;
}

// The same for the object of catalogue kind `kind` with `index`.
inline bool write_kind_obj(std::string_view kind, const std::vector<int> &index, int mbox = 4242,
                           const std::function<void(mib_obj *)> &edit = {}) {
    const mib_cat_kind &k = kind_of(kind);
    return write_items_obj(instance_name(kind, index), k.items, k.index_len > 0, mbox, edit);
}

// The dotted identifier of item `item` of `kind` at `index` (".0" for a scalar).
inline std::string item_oid(std::string_view kind, int item, const std::vector<int> &index) {
    std::string oid = kind_of(kind).items[static_cast<size_t>(item)].oid;
    if (index.empty()) return oid + ".0";
    for (int v : index) oid += "." + std::to_string(static_cast<uint32_t>(v));
    return oid;
}

// The position of the item named `name` in `kind`.
inline int item_position(std::string_view kind, std::string_view name) {
    return mib_cat_item_index(kind_of(kind), name);
}

// Item rows of `kind` with item 0 replaced by `probe` (its name and OID
// kept, so that the pairs row still finds it).
inline std::vector<mib_cat_item> with_first_item(const mib_cat_kind &kind, mib_cat_item probe) {
    std::vector<mib_cat_item> rows(kind.items.begin(), kind.items.end());
    probe.name = rows[0].name;
    probe.oid = rows[0].oid;
    rows[0] = probe;
    return rows;
}

// The value bytes (its whole size) of the item named `item` in the registry
// file of object `name` of `kind`; "unreadable" when the file cannot be read.
inline std::string item_in_file(const std::string &name, std::string_view kind, std::string_view item) {
    mib_obj *obj = read_obj(registry_file(name).c_str());
    if (!obj) return "unreadable";
    const mib_item &it = obj_items(obj)[item_position(kind, item)];
    std::string v(static_cast<const char *>(item_value(&it)), it.max_size);
    std::free(obj);
    return v;
}

// The 4 bytes of a 32-bit value as files and messages hold it.
inline std::string int_bytes(int32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); }

// Sub-identifiers of dotted text.
inline std::vector<uint32_t> oid_ids(const std::string &dotted) {
    std::vector<uint32_t> ids;
    std::stringstream in(dotted);
    for (std::string part; std::getline(in, part, '.');) ids.push_back(static_cast<uint32_t>(std::stoul(part)));
    return ids;
}

inline std::string dotted(const uint32_t *ids, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (i ? "." : "") + std::to_string(ids[i]);
    return out;
}

// The made-up revision or condition object `which` (1, 2, 3) of `group`.
inline std::string made_up_oid(int group, int which) {
    return "1.3.6.1.4.1.32473." + std::to_string(group) + ".1." + std::to_string(which) + ".0";
}

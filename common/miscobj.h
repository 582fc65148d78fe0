// The misc object of an agent's group ("<group>/misc" and the like): the
// group's MIB revision, its overall condition and the settable poll
// frequency. One `misc_spec` per agent says which items of its kind hold them;
// the positions are found by name in the catalogue when the program is
// compiled (items named "...MibRevMajor", "...MibRevMinor",
// "...MibCondition"), so a kind without them holds none.
//
//     constexpr misc_spec misc = misc_spec_of(*misc_kind, 1, 17, &poll_freq, 16);
//     mib_obj *o = misc_find(misc);
//     if (!o) o = misc_create(misc, path);
//     misc_write(misc, o);                        // the poll period, then the file
//     misc_store_condition(misc, COND_DEGRADED);  // stored, out_of_range, missing, write_failed
#pragma once

#include <string_view>

#include "common/pollfreq.h"
#include "mib/cat_types.h"
#include "obj_image.h"

struct misc_spec {
    const mib_cat_kind *kind;
    int rev_major_item, rev_minor_item, condition_item;   // positions in the kind; -1: none
    int rev_major, rev_minor;                             // the revision the agent reports
    const poll_freq_spec *poll_freq;                      // null: no settable poll frequency
    unsigned data_size;                                   // 0: exactly what the values take
};

// What storing into the misc object did: the one result all its helpers give.
enum class misc_result { stored, out_of_range, missing, write_failed };

namespace miscobj_detail {
consteval int item_ending(const mib_cat_kind &kind, std::string_view suffix) {
    for (std::size_t i = 0; i < kind.items.size(); ++i) {
        const std::string_view name = kind.items[i].name;
        if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix) return int(i);
    }
    return -1;
}
}  // namespace miscobj_detail

consteval misc_spec misc_spec_of(const mib_cat_kind &kind, int rev_major, int rev_minor,
                                 const poll_freq_spec *poll_freq = nullptr, unsigned data_size = 0) {
    return {&kind,
            miscobj_detail::item_ending(kind, "MibRevMajor"),
            miscobj_detail::item_ending(kind, "MibRevMinor"),
            miscobj_detail::item_ending(kind, "MibCondition"),
            rev_major,
            rev_minor,
            poll_freq,
            data_size};
}

// A new object of the misc_spec's kind for `path` in obj_list, holding the
// revision, condition ok and the poll period (its item bound to the poll
// frequency callback); not yet written. Null when it cannot be created.
mib_obj *misc_create(const misc_spec &spec, const char *path);
// The object of the misc_spec's kind in obj_list (named "<dir>/<object>"), or null.
mib_obj *misc_find(const misc_spec &spec);
// Puts the poll period into the object (when the kind holds it) and writes
// the file: stored, missing for a null object, or write_failed.
misc_result misc_write(const misc_spec &spec, mib_obj *obj);
// Stores `condition` (1 other .. 4 failed) as the group's condition in the
// object misc_find gives and writes the file: out_of_range for another
// value, missing without the object or a condition item.
misc_result misc_store_condition(const misc_spec &spec, int condition);

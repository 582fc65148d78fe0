// The texts of the health traps that status-change rule tables raise: each
// the catalogue's fixed text of its trap.
#pragma once

#include "common/traprules.h"
#include "mib/catalogue.h"

// True when the trap of every row has a fixed text in the catalogue; used
// in a static_assert, a row without one does not build.
template <class Rules>
consteval bool rules_have_fixed_texts(const Rules &rules) {
    for (const status_rule &r : rules) mib_cat_fixed_text(r.trap);
    return true;
}

// The fixed text of the trap a row raises.
inline const char *rule_text(const status_rule &r) { return mib_cat_trap_text(r.trap); }

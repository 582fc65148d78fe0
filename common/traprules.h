// Status-change traps as tables: a row per status value that raises a
// trap, checked in table order.
//
//     constexpr status_rule supply_rules[] = {
//         {COND_DEGRADED, TRAP_HE_PS_DEGRADED},
//         {COND_FAILED, TRAP_HE_PS_FAILED},
//     };
//     if (const status_rule *r = rule_fired(supply_rules, before, now)) send(r->trap);
//
// A table whose rows need more columns (the items a trap carries, a text)
// derives its row from status_rule and is searched the same way.
#pragma once

#include <concepts>
#include <iterator>
#include <type_traits>

// A rule's value that any change of the status fires.
constexpr int ANY_CHANGE = -1;

struct status_rule {
    int value;   // the status the rule fires on becoming (ANY_CHANGE: any new one)
    int trap;    // the trap it raises
};

// The first row of `rules` that a change of a status from `before` to `now`
// fires, or null when the status did not change or no row names its new
// value.
template <class Rules>
    requires std::derived_from<std::remove_cvref_t<decltype(*std::begin(std::declval<const Rules &>()))>,
                               status_rule>
constexpr auto rule_fired(const Rules &rules, int before, int now) -> decltype(&*std::begin(rules)) {
    if (before == now) return nullptr;
    for (const auto &r : rules)
        if (r.value == ANY_CHANGE || r.value == now) return &r;
    return nullptr;
}

// The overall condition of the standard equipment group, kept in the misc
// object's vrnSeMibCondition.
#pragma once

#include <cstdint>

// Stores `condition` (1..4) in misc and writes it, only when it differs
// from the last one written. 0; -1 without misc or outside 1..4.
int misc_set_condition(int8_t condition);
// Forgets the last condition written (tests).
void misc_condition_reset();

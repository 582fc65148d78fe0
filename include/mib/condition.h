// The condition values of the MIB: of each object that reports one, and of
// each agent's group as a whole.
#pragma once

enum mib_condition : int { COND_OTHER = 1, COND_OK = 2, COND_DEGRADED = 3, COND_FAILED = 4 };

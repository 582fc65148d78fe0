// The board's poll (get_data, the agent's hook): one table of named steps
// per board class.
#pragma once

// One poll of a board of the class found at start-up: 0, or -1 when the
// class is unknown. A step the board did not answer is logged and its
// values kept; the next poll asks again.
int get_data_of_class(int cls);

// The agent's module rows "fca/common.0" and "fca/common.1".
#pragma once

// Writes both rows (made at the first call). 0, or -1 when one cannot be
// made.
int fca_common_update();

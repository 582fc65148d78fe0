// "crqb/common.1" and "crqb/common.2": the descriptions of the agent and of
// the board driver.
#pragma once

// Creates and writes both module objects: 1 done, 0 failed.
int do_common();

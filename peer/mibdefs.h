// The MIB definition table of the build family.
#pragma once

// Builds the sorted table once, at start-up; 0, or -1.
int get_mib_defs();

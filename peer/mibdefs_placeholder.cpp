// Stands in for the MIB definition table until it exists.
#include "peer/mibdefs.h"

int get_mib_defs() { return 0; }

// The modules that are not built yet. Each entry point does nothing until
// its module is written; it then moves to that module's own source.
// Their probes find nothing, so the steps that need them do not run.
#include "agents/health/modules.h"

int ftps_poll() { return 0; }
int power_supply_poll() { return 0; }
int power_conv_poll() { return 0; }

int power_supply_probe() { return -1; }


// The modules that are not built yet. Each entry point does nothing until
// its module is written; it then moves to that module's own source.
// Their probes find nothing, so the steps that need them do not run.
#include "agents/health/modules.h"

int temperature_poll() { return 0; }
int redundant_fan_poll() { return 0; }

int temperature_probe() { return -1; }
int redundant_fan_probe() { return -1; }

int irc_init() { return 0; }
int mgmt_info_init() { return 0; }

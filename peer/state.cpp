/*
 * Defines two process-wide variables with their starting values.
 */
#include "peer/peer.h"

int my_pid = -1;
int debug_flag = 0;

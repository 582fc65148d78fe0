// The poll: a pending reboot, then the processor threshold check when the
// health agent has refreshed the flags. The inventory is not taken again.
#pragma once

// Asks for the shutdown and reboot at the next poll (an accepted reboot
// request sets it).
void reboot_request();
// True while a reboot is asked for and has not run yet.
bool reboot_pending();

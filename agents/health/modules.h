// Entry points of the health modules that the start-up and the poll call.
#pragma once

// Poll steps, in poll order: 0, or -1 when the module failed (which ends
// the agent).
int crit_log_poll();        // critical error log
int corr_log_poll();        // correctable memory log
int event_log_poll();       // event log, while it is present
int asr_poll();             // automatic server recovery
int ftps_poll();            // fault-tolerant power supply summary
int thermal_poll();         // thermal object
int thermal_fan_poll();     // legacy fans
int temperature_poll();     // temperature sensors
int redundant_fan_poll();   // redundant fans
int power_supply_poll();    // power supplies
int sysutil_poll();         // EISA bus utilisation
int sysutilpci_poll();      // PCI bus utilisation
int power_conv_poll();      // power converters

// Probes of the command node at start: 0 when the hardware answers, so
// that its poll step runs.
int temperature_probe();
int redundant_fan_probe();
int power_supply_probe();

// First objects made at start: 0, or -1 when an object cannot be created.
int postmsg_init();         // POST messages
int irc_init();             // IRC state
int mgmt_info_init();       // management display (its result is not checked)

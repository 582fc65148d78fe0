// The SNMP library's side of the Peer Manager.
#pragma once

// Sets the application name handed to the library's initialisation.
int init_snmp_appname(const char *name);

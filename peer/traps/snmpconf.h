// What the SNMP daemon's own configuration files say about communities and
// trap destinations, read once with the SNMP library's configuration reader.
#pragma once

// On the first call only: reads the SNMP daemon's configuration files (along
// SNMPCONFPATH, which is set first when unset) and gives a copy (free() it)
// of the local community, or null when no line gave one; *rw_flag in: with
// it set, later acceptable lines replace a community that is not a
// read-write one; out: 1 when the community came from "rwcommunity". Later
// calls give null and read nothing.
char *find_community_string(int *rw_flag);
// A copy (free() it) of the last "trapcommunity", "public" when none.
char *get_trap_community();
// The "trapsink" hosts in file order without repeats: the count, with new
// arrays (free() each element and the arrays) of hosts and of communities
// (null where the line gave none). Both arrays are null when the count is 0.
int get_trap_sinks(char ***hosts, char ***communities);

// The community of the local session: the configured one, "" while none is
// known.
const char *local_community();
// Forgets the configuration read, so the next call reads the files again
// (tests only).
void snmp_config_forget();

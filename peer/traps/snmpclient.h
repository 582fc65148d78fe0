// The Peer Manager's client of the local SNMP daemon, on the SNMP library.
#pragma once

#include <cstddef>

struct snmp_pdu;

// Sets the application name handed to the library's initialisation (at
// most 31 characters kept). 0.
int init_snmp_appname(const char *name);
// The name set by init_snmp_appname ("" before).
const char *snmp_appname();

// Opens the one SNMPv1 session to the local daemon at `peer` (the library's
// host text, "127.0.0.1" or "udp:127.0.0.1:1161"), closing one left open.
// `timeout` (microseconds) and `retries` below 0 keep the library's
// defaults. The community is the configured local one, "public" while none
// is known. 0 open, -1 with the library's error report.
int init_snmp_connection(const char *peer, long timeout, int retries);
int init_snmp_connection_default(const char *peer);
void close_snmp_connection();

// Results of the GETs below.
enum {
    SNMP_GET_OK = 0,
    SNMP_GET_NO_SUCH = -1,     // the variable does not exist (or, from the typed
                               // calls, has another type)
    SNMP_GET_TIMEOUT = -2,
    SNMP_GET_NO_RESPONSE = -3, // the daemon answered with an error status
    SNMP_GET_FAILED = -999,    // bad OID text, no session, send failure
};

// GET of the dotted OID `oid_text` on the local session. On SNMP_GET_OK
// *response holds the answer (snmp_free_pdu it); otherwise it is null.
// *snmp_err gets the session's SNMP error number.
int snmp_get_var(const char *oid_text, snmp_pdu **response, int *snmp_err);
// The value of an INTEGER, Counter32, Gauge32 or UInteger32 variable.
int snmp_get_int(const char *oid_text, long *value, int *snmp_err);
// At most *size bytes of an OCTET STRING variable into `buf`, stopping
// after a NUL; *size becomes the value's length when that is smaller. No NUL
// is added behind the bytes copied.
int snmp_get_string(const char *oid_text, char *buf, size_t *size, int *snmp_err);

// Registration of MIB groups with the SNMP daemon's extension: the
// registering name, group list and request callback kept by the client.
#pragma once

#include <cstdint>

// Handler of one request, called with pointers into the received datagram
// and its `value_type` (what a SET's value is, EXT_VAL_*). It answers with
// at most one ext_reply before it returns; its result is not used.
using ext_request_fn = int (*)(const uint32_t *oid, uint32_t oid_len, uint32_t kind, int32_t integer,
                               const unsigned char *data, uint32_t data_len, uint32_t value_type);

// Keeps the registering name, the zero-terminated group list (at most 16
// groups), the request callback and the process id, then holds the port of
// the list's first group (ext_hold_port): registrations name that port, so
// they wait until we hold it. Called once, before the receiver starts.
void ext_client_setup(const char *name, const uint32_t *groups, ext_request_fn callback);
// The kept request callback; null before the set-up.
ext_request_fn ext_request_callback();

// Registers every kept group. The first call sets the client up with its
// arguments unless ext_client_setup did, and marks the first round sent;
// a call with a null name before the client is set up sends nothing.
// Gives 1.
int ext_register(const char *name, const uint32_t *groups, ext_request_fn callback);
// One unregistration per group of the zero-terminated list; 1.
int ext_unregister(const uint32_t *groups);
// The extension asked for the registrations again: every kept group is
// unregistered and registered again at once.
void ext_reregister();

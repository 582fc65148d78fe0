// The receiver thread's body: takes each datagram of the extension in turn
// and serves it to its end before the next is read.
#pragma once

#include <sys/types.h>

struct ext_datagram;
class wait_backoff;

// Whether a datagram of `len` bytes has the defined form: the whole record,
// and a request's counts within its fields.
bool ext_well_formed(const ext_datagram &dg, ssize_t len);

// Tells `backoff` how the receiver's wait after a reply went. A request
// that came within it went right, also when the receiver was kept off the
// CPU meanwhile (it gave the CPU up at each look, and saved a wake-up); a
// wait that ran its whole bound with nothing went wrong; one that ran out
// after time off the CPU was cut short by that at once, and tells nothing
// of how soon requests come.
void note_request_wait(wait_backoff &backoff, bool request_came, bool off_cpu);

// Requests go to the kept request callback, a call for registrations again
// to ext_reregister; datagrams from anyone but the extension, and malformed
// ones, are dropped (the first of each kind logged). After serving a
// request it reads on without sleeping for the next one, for
// "vlxXRequestPoll" microseconds of the configuration file, before it
// blocks again. Never returns.
void *ext_receive_loop(void *);

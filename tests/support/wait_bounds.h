// The tests of the snmpd module and of the Peer Manager run twice under
// CTest: with the two waits at their defaults (the module's wait for a
// reply, the Peer Manager's wait for the next request) and, in the variants
// whose names end in ".bounds0", with VLX_TEST_WAIT_BOUNDS=0 in the
// environment, which sets both to 0 wherever the test support writes the
// daemon's or the Peer Manager's configuration.
#pragma once

#include <cstdlib>
#include <cstring>

namespace wait_bounds {

inline bool zero() {
    const char *v = std::getenv("VLX_TEST_WAIT_BOUNDS");
    return v && std::strcmp(v, "0") == 0;
}

// The line after the dlmod line of snmpd.conf ("": none).
inline const char *snmpd_line() { return zero() ? "vlxExtReplyPoll 0\n" : ""; }
// The line added to the Peer Manager's vlx.conf ("": none).
inline const char *peer_line() { return zero() ? "vlxXRequestPoll 0\n" : ""; }

}  // namespace wait_bounds

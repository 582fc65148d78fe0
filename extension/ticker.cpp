/*
 * Runs a 20 ms repeating Net-SNMP alarm whose callback does one round of work and cancels the
 * alarm once tick_peers and reap_groups both return false.
 */
#include "extension/ticker.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <exception>

#include "extension/peers.h"
#include "extension/socket.h"
#include "extension/subtrees.h"

namespace ext {

namespace {

constexpr long TICK_USEC = 20000;
unsigned int alarm_id = 0;

void tick(unsigned int, void *) {
    try {
        take_held_datagrams();
        bool busy = tick_peers();
        bool reaping = reap_groups();
        if (!busy && !reaping) stop_ticking();
    } catch (const std::exception &e) {  // no exception may unwind into the daemon
        snmp_log(LOG_ERR, "vlxext: %s\n", e.what());
    }
}

}  // namespace

void start_ticking() {
    // Zero means no alarm, so a second start keeps the running one; a failed registration also
    // yields 0, leaving the next start free to retry.
    if (alarm_id) return;
    struct timeval every = {0, TICK_USEC};
    alarm_id = snmp_alarm_register_hr(every, SA_REPEAT, tick, nullptr);
}

void stop_ticking() {
    if (!alarm_id) return;
    snmp_alarm_unregister(alarm_id);
    alarm_id = 0;
}

}  // namespace ext

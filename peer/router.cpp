// The Peer Manager's main: start-up, the registration thread and the mail loop.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/log.h"
#include "family.h"
#include "peer/ext.h"
#include "peer/mail.h"
#include "peer/peer.h"
#include "peer/shutdown.h"
#include "peer/snmpclient.h"

namespace {

constexpr size_t REGISTRATION_STACK = 16384;

}  // namespace

int main(int argc, char **argv) {
    init_snmp_appname(PEER_MBOX_NAME);
    my_pid = getpid();
    if (peer_init(argc, argv) != 0) std::exit(1);

    pthread_attr_t attr;
    pthread_t t;
    bool started = pthread_attr_init(&attr) == 0 &&
                   pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                   pthread_attr_setstacksize(&attr, REGISTRATION_STACK) == 0 &&
                   pthread_create(&t, &attr, snmp_t_main, nullptr) == 0;
    if (!started) {
        log_printf(stderr, "pthread_create (snmp_t_main) call failed\n");
        std::exit(1);
    }

    // The mail loop. Once a shutdown is under way (in another thread) it
    // only waits for the end.
    for (;;) {
        if (peer_shutdown_requested()) peer_shutdown();
        if (shutdown_count != 0) {
            peer_wait_begin();
            pause();
            peer_wait_end();
            continue;
        }
        int r = read_mail(0, 0, MAIL_ROLE_MAIN, 0);
        if (r == -1 || r == 1) peer_shutdown();
    }
}

// The Peer Manager's main: start-up, the registration thread and the mail loop.
#include <unistd.h>

#include <cstdlib>

#include "family.h"
#include "peer/init.h"
#include "peer/lifecycle.h"
#include "peer/mailbox.h"
#include "peer/traps/snmpclient.h"

int main(int argc, char **argv) {
    init_snmp_appname(PEER_MBOX_NAME);
    my_pid = getpid();
    if (peer_init(argc, argv) != 0) std::exit(1);
    if (!start_registration_thread()) std::exit(1);
    peer_mail_loop();
}

// Trap dispatch and the dump command, both from the main thread's mail loop.
#include "peer/trapdispatch.h"

#include <cstdio>
#include <cstdlib>

#include "common/log.h"
#include "common/mail.h"
#include "common/obj.h"
#include "common/registry.h"
#include "family.h"
#include "peer/traps/snmptrap.h"
#include "peer/traps/trapemail.h"

int do_trap(const trap_msg *trap, int count) {
    // The item positions, and the text behind them, lie within what came.
    constexpr int fixed = MAIL_HDR_SIZE + PAYLOAD_FIXED_SIZE;
    if (count < fixed || trap->var_count < 0 || trap->var_count > (count - fixed) / 4) {
        log_printf(stderr, "%s: trap message of %d bytes with %d items dropped\n", PEER_PROG_NAME, count,
                   count < fixed ? 0 : trap->var_count);
        return -1;
    }
    const char *text = trap_text(trap);
    if constexpr (!FAMILY_IS_SERVER) {
        std::printf("do_trap: index_len=%d item_cnt=%d unix_msg=%s\n", trap->index_len, trap->var_count, text);
        std::fflush(stdout);
    }
    if (char *mail = make_mail_text(text)) {
        if constexpr (!FAMILY_IS_SERVER) log_printf(stderr, "Trap email = %s\n", mail);
        send_trap_mail(mail);
        std::free(mail);
    }
    return do_snmp_trap(trap, count);
}

int dump_object(const char *name) {
    // The name comes from any process that may write to the queue: like a
    // trap's object name, it reaches only files under the registry root
    // (the working directory).
    mib_obj *obj = inside_registry(name) ? read_obj(name) : nullptr;
    if (!obj) {
        std::printf("Can't find object: %s\n", name);
        std::fflush(stdout);
        return -1;
    }
    print_obj(stdout, obj, 1);
    std::fflush(stdout);
    std::free(obj);
    return 0;
}

#include "agents/fibre/poll.h"

#include <unistd.h>

#include "agents/fibre/fcalist.h"
#include "agents/fibre/trapfiles.h"
#include "common/agent.h"
#include "common/log.h"
#include "common/paths.h"

namespace {
bool first_poll = true;
int fail_total = 0;
int fail_run = 0;
}  // namespace

std::string fca_dir() { return registry_root() + "/" + FCA_GROUP; }
std::string stsys_dir() { return registry_root() + "/" + STSYS_GROUP; }

int CreateFcaLists() {
    fca_list &list = fca_list_root();
    if (first_poll) {
        trap_files_forget();
        if (fca_list_build(list) != 0) {
            log_printf(stderr, "\n Cannot create global FcaList \n");
            return -1;
        }
        first_poll = false;
    } else if (list.changed) {
        list.changed = 0;
        if (fca_list_build(list) != 0) {
            log_printf(stderr, "Error in CreateFcaLists.\n");
            return -1;
        }
    }
    trap_files_poll_done(fca_dir());
    return 0;
}

int fca_first_poll() { return CreateFcaLists() != 0 ? -1 : 0; }

// The alarm is off while a poll runs; the fifth failed poll in a row ends
// the agent without arming it again.
int get_data() {
    alarm(0);
    if (CreateFcaLists() != 0) {
        log_printf(stderr, "%s: do_fca() failed\n", prog_name);
        ++fail_total;
        ++fail_run;
        log_printf(stderr, "fail count = %d\n", fail_total);
    } else {
        fail_run = 0;
    }
    if (fail_run >= FCA_FAIL_LIMIT) return -1;
    alarm(unsigned(poll_period));
    return 0;
}

int fca_fail_total() { return fail_total; }
int fca_fail_run() { return fail_run; }

void fca_poll_reset() {
    first_poll = true;
    fail_total = 0;
    fail_run = 0;
    fca_list_root() = fca_list{};
    trap_files_reset();
}

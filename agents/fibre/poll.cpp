#include "agents/fibre/poll.h"

#include <unistd.h>

#include "agents/fibre/fcalist.h"
#include "agents/fibre/group.h"
#include "agents/fibre/oscommon.h"
#include "agents/fibre/trapfiles.h"
#include "common/agent.h"
#include "common/log.h"
#include "common/obj.h"
#include "common/polltable.h"

namespace {

bool first_poll = true;
bool changed = false;   // this poll rebuilt the tree after a change
bool modules_written = false;
int fail_total = 0;
int fail_run = 0;

int tree_step() {
    fca_list &list = fca_list_root();
    changed = false;
    if (first_poll) {
        trap_files_forget();
        if (fca_list_build(list) != 0) {
            log_printf(stderr, "\n Cannot create global FcaList \n");
            return -1;
        }
        first_poll = false;
        return 0;
    }
    if (!list.changed) return 0;
    changed = true;
    list.changed = 0;
    fca_restart_numbering(list);
    if (fca_list_build(list) != 0) {
        log_printf(stderr, "Error in CreateFcaLists.\n");
        return -1;
    }
    return 0;
}

// The module rows are written at the first poll and after a change.
bool modules_due() { return !modules_written || changed; }

int modules_step() {
    if (fca_common_update() == 0) {
        modules_written = true;
        return 0;
    }
    log_printf(stderr, "\n Cannot do_update_fca_all  \n");
    return -1;
}

int trap_files_step() {
    trap_files_poll_done(fca_dir());
    return 0;
}

const poll_step steps[] = {
    {"configuration tree", tree_step},
    {"module objects", modules_step, modules_due},
    {"trap files", trap_files_step},
};

}  // namespace

std::string fca_dir() { return fca_group.dir(); }

int CreateFcaLists() { return run_poll_steps(steps); }

int fca_first_poll() { return CreateFcaLists() != 0 ? -1 : 0; }

// The alarm is off while a poll runs; a failed poll re-arms it like a good
// one, except the fifth failure in a row, which ends the agent.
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
    changed = false;
    modules_written = false;
    fail_total = 0;
    fail_run = 0;
    fca_list_root() = fca_list{};
    trap_files_reset();
    delete_obj(&obj_list, nullptr, 0);
}

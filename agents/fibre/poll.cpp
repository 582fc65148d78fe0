#include "agents/fibre/poll.h"

#include <unistd.h>

#include "agents/fibre/fcalist.h"
#include "agents/fibre/changes.h"
#include "agents/fibre/objects.h"
#include "agents/fibre/ssobjects.h"
#include "agents/fibre/state.h"
#include "agents/fibre/status.h"
#include "agents/fibre/traps.h"
#include "agents/fibre/update.h"
#include "agents/fibre/trapfiles.h"
#include "common/agent.h"
#include "common/log.h"
#include "common/polltable.h"

namespace {

fibre_poll &poll_state() { return fca().poll; }

// The first poll builds the tree and drains the event queues (a change
// they report makes the second poll rebuild); a later poll rebuilds when
// the scan failed or something marked the tree changed.
int tree_step() {
    fca_list &list = fca_list_root();
    fibre_poll &p = poll_state();
    p.changed = false;
    if (p.first_poll) {
        trap_files_forget();
        if (fca_list_build(list) != 0) {
            log_printf(stderr, "\n Cannot create global FcaList \n");
            return -1;
        }
        fca_list_check_changes(list);
        p.first_poll = false;
        return 0;
    }
    const int scan = fca_list_check_changes(list);
    if (scan == 0 && !list.changed) return 0;
    p.changed = list.changed != 0;
    list.changed = 0;
    fca_restart_numbering(list);
    if (fca_list_build(list) != 0) {
        log_printf(stderr, "Error in CreateFcaLists.\n");
        return -1;
    }
    return 0;
}

int status_step() {
    if (fca_list_update(fca_list_root()) == 0) return 0;
    log_printf(stderr, "\n Cannot update global FcaList \n");
    return -1;
}

// The change traps, after every status pass including the first's; they
// clear the per-pass marks of the drives and spares they have checked.
int traps_step() {
    fca_traps_check(fca_list_root());
    fca_ss_traps_check(fca_list_root());
    return 0;
}

int objects_step() {
    if (do_update_fca_all(fca_list_root(), poll_state().changed) == 0) return 0;
    log_printf(stderr, "\n Cannot do_update_fca_all  \n");
    return -1;
}

int ss_objects_step() {
    if (do_update_fca_Ss_all(fca_list_root(), poll_state().changed) == 0) return 0;
    log_printf(stderr, "\n Cannot do_update_fca_Ss_all  \n");
    return -1;
}

bool sweep_due() { return poll_state().changed; }

int sweep_step() {
    fca_sweep_unseen();
    return 0;
}

int trap_files_step() {
    trap_files_poll_done(fca_dir());
    return 0;
}

const poll_step steps[] = {
    {"configuration tree", tree_step},
    {"status pass", status_step},
    {"traps", traps_step},
    {"objects", objects_step},
    {"storage-system objects", ss_objects_step},
    {"sweep", sweep_step, sweep_due},
    {"trap files", trap_files_step},
};

}  // namespace

int CreateFcaLists() { return run_poll_steps(steps); }

int fca_first_poll() { return CreateFcaLists() != 0 ? -1 : 0; }

// The alarm is off while a poll runs; a failed poll re-arms it like a good
// one, except the fifth failure in a row, which ends the agent.
int get_data() {
    alarm(0);
    fibre_poll &p = poll_state();
    if (CreateFcaLists() != 0) {
        log_printf(stderr, "%s: do_fca() failed\n", prog_name);
        ++p.fail_total;
        ++p.fail_run;
        log_printf(stderr, "fail count = %d\n", p.fail_total);
    } else {
        p.fail_run = 0;
    }
    if (p.fail_run >= FCA_FAIL_LIMIT) return -1;
    alarm(unsigned(poll_period));
    return 0;
}

int fca_fail_total() { return poll_state().fail_total; }
int fca_fail_run() { return poll_state().fail_run; }

#include "agents/board/poll.h"

#include <cstdio>

#include "agents/board/comfunc.h"
#include "agents/board/comm.h"
#include "agents/board/ctlr.h"
#include "agents/board/event.h"
#include "agents/board/nic.h"
#include "agents/board/state.h"
#include "common/agent.h"
#include "common/log.h"
#include "common/polltable.h"

namespace {

// A model 4 board (known from the first controller step) has no
// communication settings to read.
bool not_model4() { return !ctlr_model4(); }

// A step the board did not answer (0) keeps its values, shows what the
// board did in its objects and is asked again at the next poll: a board
// that misses an answer neither ends the agent nor removes its files.
constexpr poll_step alder_steps[] = {
    {"controller", do_ctlr, nullptr, true},
    {"communication settings", do_comm, nullptr, true},
    {"event log", do_event, nullptr, true},
};
constexpr poll_step rowan_steps[] = {
    {"controller", do_ctlr, nullptr, true},
    {"communication settings", do_rowancomm, not_model4, true},
    {"event log", do_event, nullptr, true},
    {"network adapter statistics", do_nicstat, nullptr, true},
    {"network adapter configuration", do_niccfg, nullptr, true},
};

}  // namespace

int get_data_of_class(int cls) {
    switch (cls) {
    case 0:
        board_debug("get_alder_data() called\n");
        return run_poll(alder_steps);
    case 1:
        board_debug("get_rowan_data() called\n");
        return run_poll(rowan_steps);
    default: log_tagged(stderr, "get_data : invalid - crqb_rqb_class\n"); return -1;
    }
}

int get_data() { return get_data_of_class(crqb().rqb_class); }

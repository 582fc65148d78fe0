#include "agents/board/poll.h"

#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <span>

#include "agents/board/comfunc.h"
#include "agents/board/ctlr.h"
#include "common/agent.h"
#include "common/log.h"

namespace {

struct poll_step {
    const char *name;
    int (*run)();              // 1 done, 2 error response, 0 no answer; null: not built yet
    bool (*skip)() = nullptr;  // true: the step does not run this poll
};

// The communication settings of a model 4 board are not polled.
bool model4() { return ctlr_model4(); }

// The communication settings, event log and network adapter steps are
// filled in as those parts of the board are read.
constexpr poll_step alder_steps[] = {
    {"controller", do_ctlr},
    {"communication settings", nullptr},
    {"event log", nullptr},
};
constexpr poll_step rowan_steps[] = {
    {"controller", do_ctlr},
    {"communication settings", nullptr, model4},
    {"event log", nullptr},
    {"network adapter statistics", nullptr},
    {"network adapter configuration", nullptr},
};

int run_steps(const char *which, std::span<const poll_step> steps) {
    if (crqb_debug) log_printf(stderr, "mgmtboardd : %s() called\n", which);
    alarm(0);
    for (const poll_step &s : steps) {
        if (!s.run || (s.skip && s.skip())) continue;
        if (s.run() == 0)
            log_printf(stderr, "mgmtboardd : %s: the board did not answer; asked again at the next poll\n", s.name);
    }
    alarm(static_cast<unsigned>(poll_period));
    return 0;
}

}  // namespace

int get_data_of_class(int cls) {
    switch (cls) {
    case 0: return run_steps("get_alder_data", alder_steps);
    case 1: return run_steps("get_rowan_data", rowan_steps);
    default: log_printf(stderr, "mgmtboardd : get_data : invalid - crqb_rqb_class\n"); return -1;
    }
}

/*
 * Decides which health modules a poll runs, in what order and on what conditions. The conditions
 * read the agent's shared state, namely the event log flag and the probe results, so these have to
 * be filled in before the first poll. Both tables are starting values: get_data runs the step list
 * held in the state.
 */
#include "agents/health/poll.h"

#include "agents/health/cpu_flags.h"
#include "agents/health/modules.h"
#include "agents/health/state.h"
#include "common/agent.h"

namespace {

bool event_log_present() { return he().vars.event_log_present != 0; }

template <probe_id P>
bool probed() {
    return he().vars.probe_result[P] == 0;
}

// The power supplies run while their probe found them; otherwise the probe
// is repeated in their place, at most POWER_SUPPLY_REPROBES times in all,
// and the re-probe cannot fail the poll.
bool power_supplies_due() {
    if (probed<PROBE_POWER_SUPPLY>()) return true;
    if (he().vars.ps_reprobes < POWER_SUPPLY_REPROBES) {
        he().vars.probe_result[PROBE_POWER_SUPPLY] = he().probes[PROBE_POWER_SUPPLY].run();
        ++he().vars.ps_reprobes;
    }
    // False even when the re-probe has just answered 0: the supplies are first read at the next
    // poll.
    return false;
}

constexpr poll_step poll_table[] = {
    {"critical error log", crit_log_poll},
    {"correctable memory log", corr_log_poll},
    {"processor threshold flags", cpu_flags_poll},
    {"event log", event_log_poll, event_log_present},
    {"automatic server recovery", asr_poll},
    {"fault-tolerant power supply summary", ftps_poll},
    {"thermal", thermal_poll},
    {"legacy fans", thermal_fan_poll},
    {"temperature sensors", temperature_poll, probed<PROBE_TEMPERATURE>},
    {"redundant fans", redundant_fan_poll, probed<PROBE_REDUNDANT_FAN>},
    {"power supplies", power_supply_poll, power_supplies_due},
    {"EISA bus utilisation", sysutil_poll},
    {"PCI bus utilisation", sysutilpci_poll},
    {"power converters", power_conv_poll, nullptr, true},
};

// The order has to follow probe_id, the index into both probes and probe_result. A missing entry
// would still compile and leave a null run.
constexpr std::array<probe_step, PROBE_COUNT> probe_table = {{
    {"temperature sensors", temperature_probe},
    {"redundant fans", redundant_fan_probe},
    {"power supplies", power_supply_probe},
}};

}  // namespace

std::span<const poll_step> health_poll_table() { return poll_table; }
const std::array<probe_step, PROBE_COUNT> &health_probe_table() { return probe_table; }

int get_data() { return run_poll(he().poll_steps); }

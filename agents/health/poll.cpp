#include "agents/health/poll.h"

#include <unistd.h>

#include "agents/health/cpu_flags.h"
#include "agents/health/modules.h"
#include "common/agent.h"

poll_step health_poll_steps[] = {
    {"critical error log", crit_log_poll},
    {"correctable memory log", corr_log_poll},
    {"processor threshold flags", cpu_flags_poll},
    {"event log", event_log_poll, GATE_EVENT_LOG},
    {"automatic server recovery", asr_poll},
    {"fault-tolerant power supply summary", ftps_poll},
    {"thermal", thermal_poll},
    {"legacy fans", thermal_fan_poll},
    {"temperature sensors", temperature_poll, GATE_PROBED, PROBE_TEMPERATURE},
    {"redundant fans", redundant_fan_poll, GATE_PROBED, PROBE_REDUNDANT_FAN},
    {"power supplies", power_supply_poll, GATE_REPROBE, PROBE_POWER_SUPPLY},
    {"EISA bus utilisation", sysutil_poll},
    {"PCI bus utilisation", sysutilpci_poll},
    {"power converters", power_conv_poll, GATE_ALWAYS, PROBE_COUNT, true},
};
const size_t health_poll_step_count = sizeof health_poll_steps / sizeof health_poll_steps[0];

probe_step health_probes[PROBE_COUNT] = {
    {"temperature sensors", temperature_probe},
    {"redundant fans", redundant_fan_probe},
    {"power supplies", power_supply_probe},
};

namespace {

// Whether the step runs in this poll. A step whose probe failed re-probes
// here instead; the re-probe itself cannot fail the poll.
bool step_runs(const poll_step &s) {
    switch (s.gate) {
    case GATE_ALWAYS:
        return true;
    case GATE_EVENT_LOG:
        return health_vars.event_log_present != 0;
    case GATE_PROBED:
        return health_vars.probe_result[s.probe] == 0;
    case GATE_REPROBE:
        if (health_vars.probe_result[s.probe] == 0) return true;
        if (health_vars.ps_reprobes < POWER_SUPPLY_REPROBES) {
            health_vars.probe_result[s.probe] = health_probes[s.probe].run();
            ++health_vars.ps_reprobes;
        }
        return false;
    }
    return false;
}

}  // namespace

// Polls never overlap: the alarm is off while the modules run and is armed
// again only after a poll in which none failed.
int get_data() {
    alarm(0);
    for (size_t i = 0; i < health_poll_step_count; ++i) {
        const poll_step &s = health_poll_steps[i];
        if (!step_runs(s)) continue;
        if (s.run() != 0 && !s.result_ignored) return -1;
    }
    alarm(static_cast<unsigned>(poll_period));
    return 0;
}
